// A reader of a source file with its own position behind a 64 KiB buffer,
// with read and seek calls shaped like read(2) and lseek(2), for decoders
// that pull their input through callbacks in small pieces (libmpg123 asks
// for a few bytes at a time while it looks for frames). Several readers may
// look at the same source file, each at its own position.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "SourceFile.h"

namespace sndlib::detail {

class BufferedFile {
 public:
  static constexpr std::size_t BufferSize = 64 * 1024;

  explicit BufferedFile(std::shared_ptr<SourceFile> file);
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Up to `bytes` bytes at the position; 0 at the end, -1 on an error.
  std::ptrdiff_t read(void* out, std::size_t bytes);
  // The new position, or -1 when it would lie before the start.
  off_t seek(off_t offset, int whence);
  off_t size() const { return file_->size(); }

 private:
  bool fill();

  std::shared_ptr<SourceFile> file_;
  std::unique_ptr<unsigned char[]> buffer_;
  off_t bufferStart_ = 0;  // file offset of buffer_[0]
  std::size_t bufferLength_ = 0;
  off_t position_ = 0;
};

}  // namespace sndlib::detail
