// The file a voice plays from, opened once: its descriptor and size, shared
// by every reader that looks at it (libsndfile, the MP3 decoder and its
// survey, the module loader), and the first read error any of them met, so
// that a file that could not be read is told apart from one that holds no
// audio.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "OpenError.h"

namespace sndlib::detail {

class SourceFile {
 public:
  // Only a plain file is opened: a folder, a device or a named pipe is
  // refused from its status alone (opening a pipe for reading would wait
  // for a writer, and opening a device can have effects of its own). On
  // failure `error`, when given, tells why.
  static std::shared_ptr<SourceFile> open(const std::string& path, OpenError* error);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // The size when the file was opened.
  off_t size() const { return size_; }

  // Up to `bytes` bytes from `offset` (fewer only at the end of the file);
  // -1 when reading failed, which is remembered.
  std::ptrdiff_t readAt(void* out, std::size_t bytes, off_t offset);

  // The errno of the first failed read; 0 when none failed.
  int readError() const { return readError_; }

 private:
  SourceFile(int fd, off_t size) : fd_(fd), size_(size) {}

  int fd_;
  off_t size_;
  int readError_ = 0;
};

// A file that did not open as a voice once it was read: unreadable when a
// read failed on the way, otherwise no format the decoders take.
void ReportContent(const SourceFile& file, OpenError* error);

}  // namespace sndlib::detail
