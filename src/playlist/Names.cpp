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

std::int64_t FileSizeOf(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return std::int64_t(st.st_size);
}

}  // namespace playlist
