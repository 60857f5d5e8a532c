#include "FileStamp.h"

#include <sys/stat.h>

namespace songinfo {

std::optional<FileStamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp stamp;
  stamp.size = std::uint64_t(st.st_size);
  stamp.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  stamp.inode = std::uint64_t(st.st_ino);
  return stamp;
}

}  // namespace songinfo
