/*
 * Configures a libmpg123 handle in the constructor, then open() limits its output formats and ties
 * it to file_ through two callbacks; a null handle_ carries a setup failure on to the later calls.
 */
#include "Mpg123Reader.h"

#include "Voice.h"

namespace sndlib::detail {
namespace {

mpg123_ssize_t ReadCallback(void* file, void* out, std::size_t bytes) {
  return static_cast<BufferedFile*>(file)->read(out, bytes);
}

off_t SeekCallback(void* file, off_t offset, int whence) {
  return static_cast<BufferedFile*>(file)->seek(offset, whence);
}

// Since libmpg123 1.27 this does nothing; older versions need it once.
bool InitialiseLibrary() {
  // A function-local static runs mpg123_init() once even when threads race here, and keeps a
  // failure for later readers.
  static const bool ok = mpg123_init() == MPG123_OK;
  return ok;
}

}  // namespace

Mpg123Reader::Mpg123Reader(const std::shared_ptr<SourceFile>& file, Gapless gapless, OutputSamples samples)
    : file_(file), samples_(samples) {
  if (!InitialiseLibrary()) return;
  int error = MPG123_OK;
  handle_.reset(mpg123_new(nullptr, &error));
  if (!handle_) return;
  mpg123_handle* mh = handle_.get();
  const bool set = mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK &&
                   mpg123_param(mh, gapless == Gapless::On ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS,
                                MPG123_GAPLESS, 0.0) == MPG123_OK;
  // Without its handle, open() and gapless() return false rather than work with flags half set.
  if (!set) handle_.reset();
}

bool Mpg123Reader::open() {
  mpg123_handle* mh = handle_.get();
  if (!mh) return false;
  // Every rate MPEG audio has is allowed, so that the stream's own rate and
  // channel count are taken.
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  // Clears the accepted formats first, because mpg123_format() only adds to them.
  mpg123_format_none(mh);
  for (std::size_t i = 0; i < rateCount; ++i) {
    const bool int16 = samples_ == OutputSamples::Int16AtOutputRate && rates[i] == OutputRate;
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, int16 ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32);
  }
  // The callbacks go in before the handle opens and receive &file_ as their void*; the null
  // cleanup callback leaves file_ to this object, which owns it.
  return mpg123_replace_reader_handle(mh, ReadCallback, SeekCallback, nullptr) == MPG123_OK &&
         mpg123_open_handle(mh, &file_) == MPG123_OK;
}

bool Mpg123Reader::gapless() const {
  long flags = 0;
  double unused = 0.0;
  return handle_ && mpg123_getparam(handle_.get(), MPG123_FLAGS, &flags, &unused) == MPG123_OK &&
         (flags & MPG123_GAPLESS) != 0;
}

}  // namespace sndlib::detail
