#include "Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>

#include "BufferedFile.h"

namespace sndlib::detail {
namespace {

struct Mpg123Deleter {
  void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Mpg123Ptr = std::unique_ptr<mpg123_handle, Mpg123Deleter>;

mpg123_ssize_t ReadCallback(void* file, void* out, std::size_t bytes) {
  return static_cast<BufferedFile*>(file)->read(out, bytes);
}

off_t SeekCallback(void* file, off_t offset, int whence) {
  return static_cast<BufferedFile*>(file)->seek(offset, whence);
}

class Mp3Decoder final : public StreamDecoder {
 public:
  Mp3Decoder(std::unique_ptr<BufferedFile> file, Mpg123Ptr handle, int rate, int channels, std::uint64_t frames)
      : file_(std::move(file)), handle_(std::move(handle)), rate_(rate), channels_(channels), frames_(frames) {}

  int rate() const override { return rate_; }
  int channels() const override { return channels_; }
  std::uint64_t frames() const override { return frames_; }
  bool failed() const override { return failed_; }

  std::size_t read(float* out, std::size_t frames) override {
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    const std::size_t wanted = std::min(frames, DecodeBlockFrames) * frameBytes;
    auto* target = reinterpret_cast<unsigned char*>(out);
    std::size_t done = 0;
    // mpg123_read fills the whole buffer unless the stream ends or fails; a
    // format notice delivers nothing and is passed over (the format is fixed
    // at open, so it cannot change).
    for (int idle = 0; done < wanted && !ended_ && idle < 8;) {
      std::size_t got = 0;
      const int result = mpg123_read(handle_.get(), target + done, wanted - done, &got);
      done += got;
      idle = got > 0 ? 0 : idle + 1;
      if (result == MPG123_DONE) {
        ended_ = true;
      } else if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
        ended_ = true;
        failed_ = true;
      }
    }
    return done / frameBytes;
  }

 private:
  std::unique_ptr<BufferedFile> file_;  // outlives handle_, which reads from it
  Mpg123Ptr handle_;
  int rate_;
  int channels_;
  std::uint64_t frames_;
  bool ended_ = false;
  bool failed_ = false;
};

// Since libmpg123 1.27 this does nothing; older versions need it once.
bool InitialiseLibrary() {
  static const bool ok = mpg123_init() == MPG123_OK;
  return ok;
}

// libmpg123 searches far into a file for its first frame, and any file (a
// tracker module, say) may hold a few bytes that look like a frame header
// followed by another where the first frame would end. Real MPEG audio goes
// on from frame to frame: the first ProbeFrames frames (all of a shorter
// stream or file) must decode one after the other, with no resynchronising
// between them. Free-format streams (no bit rate in the header; the frame
// size is found by searching for the next header) are refused: encoders
// hardly ever write them, but repeating patterns in sample data pass for
// them.
constexpr int ProbeFrames = 8;

bool StartsWithFrames(mpg123_handle* mh) {
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_NO_RESYNC, 0.0);
  int decoded = 0;
  for (int notices = 0; decoded < ProbeFrames && notices < 4;) {
    off_t frameNumber = 0;
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    const int result = mpg123_decode_frame(mh, &frameNumber, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      ++notices;
      continue;
    }
    // A file cut inside a frame ends with a read error rather than "done".
    if (result == MPG123_DONE || (result == MPG123_ERR && mpg123_errcode(mh) == MPG123_ERR_READER)) break;
    if (result != MPG123_OK) return false;
    if (decoded == 0) {
      mpg123_frameinfo info{};
      if (mpg123_info(mh, &info) != MPG123_OK || info.bitrate == 0) return false;
    }
    ++decoded;
  }
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_NO_RESYNC, 0.0);
  return decoded > 0;
}

}  // namespace

std::unique_ptr<StreamDecoder> OpenMp3Decoder(const std::string& path) {
  if (!InitialiseLibrary()) return nullptr;
  auto file = BufferedFile::open(path);
  if (!file) return nullptr;
  int error = MPG123_OK;
  Mpg123Ptr handle(mpg123_new(nullptr, &error));
  if (!handle) return nullptr;
  mpg123_handle* mh = handle.get();
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // The output format is chosen when the first frame is read, from the
  // formats allowed by then: float at every rate MPEG audio has, so that
  // the stream's own rate and channel count are taken.
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  mpg123_format_none(mh);
  for (std::size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (mpg123_replace_reader_handle(mh, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, file.get()) != MPG123_OK)
    return nullptr;

  // Then the output is fixed to that format, so that it stays the same
  // while playing.
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || (channels != 1 && channels != 2) ||
      encoding != MPG123_ENC_FLOAT_32)
    return nullptr;
  if (mpg123_format_none(mh) != MPG123_OK || mpg123_format(mh, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
    return nullptr;

  if (!StartsWithFrames(mh)) return nullptr;

  // Without a Xing/Info frame the length is a guess from the file size, and
  // the frame count of one is wrong in a cut or patched file: counting the
  // frames (reading their headers only) makes the length exact. The encoder's
  // delay and padding from a LAME tag still apply.
  if (mpg123_scan(mh) != MPG123_OK) return nullptr;
  const off_t samples = mpg123_length(mh);
  if (samples <= 0 || mpg123_seek(mh, 0, SEEK_SET) != 0) return nullptr;

  return std::make_unique<Mp3Decoder>(std::move(file), std::move(handle), static_cast<int>(rate), channels,
                                      static_cast<std::uint64_t>(samples));
}

}  // namespace sndlib::detail
