#include "BufferedReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace MpegUnit {

BufferedReader::BufferedReader(int fd, std::int64_t size)
    : fd_(fd), size_(size), buffer_(new std::uint8_t[BufferSize]) {}

BufferedReader::~BufferedReader() { close(); }

bool BufferedReader::close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

bool BufferedReader::fill(std::int64_t position) {
  bufStart_ = position;
  bufLen_ = 0;
  if (fd_ < 0 || position < 0) return false;
  while (bufLen_ < BufferSize) {
    const ssize_t got = ::pread(fd_, buffer_.get() + bufLen_, BufferSize - bufLen_,
                                static_cast<off_t>(position + static_cast<std::int64_t>(bufLen_)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    bufLen_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool BufferedReader::read(void* out, std::size_t count) {
  auto* dest = static_cast<std::uint8_t*>(out);
  std::int64_t at = pos_;
  if (at < 0 || at + static_cast<std::int64_t>(count) > size_) return false;
  while (count > 0) {
    if (at < bufStart_ || at >= bufStart_ + static_cast<std::int64_t>(bufLen_)) {
      if (!fill(at) || bufLen_ == 0) return false;
    }
    const std::size_t offset = static_cast<std::size_t>(at - bufStart_);
    const std::size_t take = std::min(count, bufLen_ - offset);
    std::memcpy(dest, buffer_.get() + offset, take);
    dest += take;
    at += static_cast<std::int64_t>(take);
    count -= take;
  }
  pos_ = at;
  return true;
}

bool BufferedReader::find(std::uint8_t value, std::int64_t from, std::int64_t limit, std::int64_t& found) {
  limit = std::min(limit, size_);
  std::int64_t at = from;
  while (at < limit) {
    if (at < bufStart_ || at >= bufStart_ + static_cast<std::int64_t>(bufLen_)) {
      if (!fill(at)) return false;
      if (bufLen_ == 0) break;  // the file is shorter than it was
    }
    const std::size_t offset = static_cast<std::size_t>(at - bufStart_);
    const std::size_t span =
        static_cast<std::size_t>(std::min<std::int64_t>(limit - at, static_cast<std::int64_t>(bufLen_ - offset)));
    const void* hit = std::memchr(buffer_.get() + offset, value, span);
    if (hit) {
      found = bufStart_ + (static_cast<const std::uint8_t*>(hit) - buffer_.get());
      return true;
    }
    at += static_cast<std::int64_t>(span);
  }
  found = limit;
  return true;
}

}  // namespace MpegUnit
