#include "Names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace playlist {

std::string_view NameOf(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view FolderOf(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash == std::string_view::npos) return {};
  const bool keepSlash = slash == 0 || name[slash - 1] == '/';
  return name.substr(0, keepSlash ? slash + 1 : slash);
}

std::string_view ExtensionOf(std::string_view name) {
  const auto last = name.find_last_of("./");
  if (last == std::string_view::npos || name[last] != '.') return {};
  return name.substr(last);
}

std::string LinkTarget(const std::string& name) {
  // The system gives up on a name after 40 links (ELOOP); so does this.
  constexpr int MaxLinks = 40;
  std::string path = name;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (links == MaxLinks) {
      errno = ELOOP;
      return {};
    }
    // A link's text is shorter than PATH_MAX.
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    if (length <= 0 || std::size_t(length) >= sizeof text) return path;
    const std::string_view target(text, std::size_t(length));
    if (target.front() == '/') {
      path = target;
    } else {
      const auto slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + std::string(target);
    }
  }
}

std::int64_t FileSizeOf(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return std::int64_t(st.st_size);
}

}  // namespace playlist
