#include "FileBlocks.h"

#include <algorithm>
#include <cstring>

#include "FileIo.h"

namespace songinfo {

std::optional<std::span<const char>> FileBlocks::At(std::size_t offset, std::size_t least) {
  if (offset > size_) return std::nullopt;
  least = std::min(least, size_ - offset);
  const std::size_t blockEnd = blockStart_ + block_.size();
  if (offset < blockStart_ || offset + least > blockEnd) {
    // What is read already from `offset` on is kept; the rest is read after it.
    const std::size_t kept = offset >= blockStart_ && offset < blockEnd ? blockEnd - offset : 0;
    if (kept > 0) std::memmove(block_.data(), block_.data() + (offset - blockStart_), kept);
    const std::size_t wanted = std::min(std::max({BlockBytes, least, kept}), size_ - offset);
    block_.resize(wanted);
    blockStart_ = offset;
    if (fileio::ReadAllAt(fd_, block_.data() + kept, wanted - kept, start_ + off_t(offset + kept)) != 0) {
      block_.clear();
      return std::nullopt;
    }
  }
  return std::span<const char>(block_).subspan(offset - blockStart_);
}

}  // namespace songinfo
