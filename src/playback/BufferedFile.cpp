#include "BufferedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sndlib::detail {

std::unique_ptr<BufferedFile> BufferedFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<BufferedFile>(new BufferedFile(fd, info.st_size));
}

BufferedFile::BufferedFile(int fd, off_t size)
    : fd_(fd), size_(size), buffer_(std::make_unique<unsigned char[]>(BufferSize)) {}

BufferedFile::~BufferedFile() { ::close(fd_); }

bool BufferedFile::fill() {
  ssize_t got;
  do {
    got = ::pread(fd_, buffer_.get(), BufferSize, position_);
  } while (got < 0 && errno == EINTR);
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
      base = size_;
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
