// What tells that a file is still the one read before: its size, the time
// of its last change to the nanosecond and its inode. A file written again,
// touched, or replaced by another of the same name gets another stamp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace songinfo {

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;  // since the epoch
  std::uint64_t inode = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the plain file `path` names (links followed); nullopt when it
// is missing or no plain file. One stat, nothing read.
std::optional<FileStamp> StampOf(const std::string& path);

}  // namespace songinfo
