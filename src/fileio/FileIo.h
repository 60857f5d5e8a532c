// Descriptor-level file I/O shared by the libraries: a descriptor that
// closes itself, and writes and reads that go on until every byte is moved.
// No Qt.
//
// Every call returns 0 when it is done and the errno value of the failure
// otherwise, and leaves that value in errno too, so a caller may report
// either.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace fileio {

// Owns a descriptor and closes it when it goes, if it is still open.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Closes now. A failed close can mean that written data never reached the
  // file, so writers report it; the destructor cannot and does not.
  int close();

 private:
  int fd_;
};

// Writes all `count` bytes at the descriptor's position, through short
// writes and interrupted calls. A device that takes no byte at all is full:
// ENOSPC.
int WriteAll(int fd, const void* bytes, std::size_t count);
// The same at `offset`, leaving the descriptor's position alone.
int WriteAllAt(int fd, const void* bytes, std::size_t count, off_t offset);
// Reads exactly `count` bytes at `offset`; a file that ends before them is
// EIO.
int ReadAllAt(int fd, void* bytes, std::size_t count, off_t offset);

}  // namespace fileio
