#include "FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace fileio {

namespace {

// Moves `count` bytes with `step`, a write or a read of at most the bytes
// left at the given point, until all are moved; `none` is the error when a
// step moves nothing.
template <typename Step>
int Transfer(std::size_t count, int none, Step step) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t moved = step(done, count - done);
    if (moved < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (moved == 0) return errno = none;
    done += static_cast<std::size_t>(moved);
  }
  return 0;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd < 0) return errno = EBADF;
  return ::close(fd) == 0 ? 0 : errno;
}

int WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* from = static_cast<const char*>(bytes);
  return Transfer(count, ENOSPC, [&](std::size_t done, std::size_t left) { return ::write(fd, from + done, left); });
}

int WriteAllAt(int fd, const void* bytes, std::size_t count, off_t offset) {
  const auto* from = static_cast<const char*>(bytes);
  return Transfer(count, ENOSPC, [&](std::size_t done, std::size_t left) {
    return ::pwrite(fd, from + done, left, offset + static_cast<off_t>(done));
  });
}

int ReadAllAt(int fd, void* bytes, std::size_t count, off_t offset) {
  auto* to = static_cast<char*>(bytes);
  return Transfer(count, EIO, [&](std::size_t done, std::size_t left) {
    return ::pread(fd, to + done, left, offset + static_cast<off_t>(done));
  });
}

}  // namespace fileio
