// A file read in blocks of a mebibyte, for passing once over a file that is
// not to be held whole: At(offset, least) gives the bytes from `offset` to
// the end of what is read, at least `least` of them (fewer only where the
// file ends), reading on (or again) when they are not there. No Qt.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace songinfo {

class FileBlocks {
 public:
  static constexpr std::size_t BlockBytes = std::size_t(1) << 20;

  // The `size` bytes of the descriptor `fd` from `start` on; offsets are
  // counted from `start`. The descriptor outlives this.
  FileBlocks(int fd, off_t start, std::size_t size) : fd_(fd), start_(start), size_(size) {}

  // nullopt when the file could not be read (or is shorter than it was).
  std::optional<std::span<const char>> At(std::size_t offset, std::size_t least);

  std::size_t size() const { return size_; }

 private:
  const int fd_;
  const off_t start_;
  const std::size_t size_;
  std::vector<char> block_;
  std::size_t blockStart_ = 0;  // the offset of block_[0]
};

}  // namespace songinfo
