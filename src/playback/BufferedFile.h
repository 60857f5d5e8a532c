// A read-only file behind a 64 KiB buffer, with read and seek calls shaped
// like read(2) and lseek(2), for decoders that pull their input through
// callbacks in small pieces (libmpg123 asks for a few bytes at a time while
// it looks for frames).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

namespace sndlib::detail {

class BufferedFile {
 public:
  static constexpr std::size_t BufferSize = 64 * 1024;

  // nullptr when the file cannot be opened for reading.
  static std::unique_ptr<BufferedFile> open(const std::string& path);
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Up to `bytes` bytes at the position; 0 at the end, -1 on an error.
  std::ptrdiff_t read(void* out, std::size_t bytes);
  // The new position, or -1 when it would lie before the start.
  off_t seek(off_t offset, int whence);

 private:
  BufferedFile(int fd, off_t size);
  bool fill();

  int fd_;
  off_t size_;
  std::unique_ptr<unsigned char[]> buffer_;
  off_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufferLength_ = 0;
  off_t position_ = 0;
};

}  // namespace sndlib::detail
