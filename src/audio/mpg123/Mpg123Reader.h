// A libmpg123 handle reading a source file through a BufferedFile of its
// own, set up the way both the MP3 decoder and its survey need it.
#pragma once

#include <mpg123.h>

#include <memory>

#include "BufferedFile.h"

namespace sndlib::detail {

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

// Whether the encoder's delay and padding are cut. Always set one way or the
// other: libmpg123's default depends on how it was built.
enum class Gapless { On, Off };

// The output encoding the handle may choose for the stream's own rate and
// channel count when it reads the first frame.
enum class OutputSamples {
  Float,              // float at every rate
  Int16AtOutputRate,  // 16-bit at the output rate (nothing converts them later), float at the others
};

class Mpg123Reader {
 public:
  Mpg123Reader(const std::shared_ptr<SourceFile>& file, Gapless gapless, OutputSamples samples);
  Mpg123Reader(const Mpg123Reader&) = delete;
  Mpg123Reader& operator=(const Mpg123Reader&) = delete;

  // Opens the stream without reading from it yet; false when the handle
  // could not be made. The format is chosen with the first frame read.
  bool open();
  mpg123_handle* get() const { return handle_.get(); }
  // Gapless decoding is in effect (asked for, and the library has it).
  bool gapless() const;

 private:
  BufferedFile file_;  // outlives handle_, which reads from it
  Mpg123Ptr handle_;
  OutputSamples samples_;
};

}  // namespace sndlib::detail
