#include "BufferedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sndlib::detail {

BufferedFile::BufferedFile(std::shared_ptr<SourceFile> file)
    : file_(std::move(file)), buffer_(std::make_unique<unsigned char[]>(BufferSize)) {}

bool BufferedFile::fill() {
  const std::ptrdiff_t got = file_->readAt(buffer_.get(), BufferSize, position_);
  if (got < 0) return false;
  bufferStart_ = position_;
  bufferLength_ = static_cast<std::size_t>(got);
  return true;
}

std::ptrdiff_t BufferedFile::read(void* out, std::size_t bytes) {
  auto* target = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < bytes) {
    const bool inBuffer = position_ >= bufferStart_ && position_ < bufferStart_ + static_cast<off_t>(bufferLength_);
    if (!inBuffer && bytes - done >= BufferSize) {
      // A large read (libsndfile reading PCM) goes straight to the file.
      const std::ptrdiff_t got = file_->readAt(target + done, bytes - done, position_);
      if (got < 0) return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
      done += static_cast<std::size_t>(got);
      position_ += static_cast<off_t>(got);
      break;
    }
    if (!inBuffer) {
      if (!fill()) return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
      if (bufferLength_ == 0) break;  // end of file
    }
    const auto offset = static_cast<std::size_t>(position_ - bufferStart_);
    const std::size_t count = std::min(bytes - done, bufferLength_ - offset);
    std::memcpy(target + done, buffer_.get() + offset, count);
    done += count;
    position_ += static_cast<off_t>(count);
  }
  return static_cast<std::ptrdiff_t>(done);
}

off_t BufferedFile::seek(off_t offset, int whence) {
  off_t base = 0;
  switch (whence) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = position_;
      break;
    case SEEK_END:
      base = file_->size();
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if (offset < -base) {
    errno = EINVAL;
    return -1;
  }
  position_ = base + offset;
  return position_;
}

}  // namespace sndlib::detail
