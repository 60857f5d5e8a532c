// The decoding half of a stream voice: a file decoded to interleaved float
// samples at its own rate (1.0 is full scale), one or two channels. The
// stream voice converts what it reads to the output format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sndlib::detail {

// The most frames a single read() is asked for; decoders size their
// buffers for it when they open.
inline constexpr std::size_t DecodeBlockFrames = 4096;

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  virtual int rate() const = 0;
  // 1 or 2.
  virtual int channels() const = 0;
  // The exact number of frames that read() delivers for the whole file,
  // above 0.
  virtual std::uint64_t frames() const = 0;
  // Decodes up to `frames` (at most DecodeBlockFrames) frames into `out`
  // and returns how many it wrote; 0 at the end of the file or when
  // decoding failed (failed() tells which).
  virtual std::size_t read(float* out, std::size_t frames) = 0;
  // The same as 16-bit samples, when the decoder delivers them without loss
  // (a 16-bit or 8-bit PCM file) or makes them itself (MPEG audio at the
  // output rate); false when it does not, and read() is to be used.
  virtual bool exactInt16() const { return false; }
  virtual std::size_t readInt16(std::int16_t* /*out*/, std::size_t /*frames*/) { return 0; }
  virtual bool failed() const = 0;
  // Moves to `frame` of the file's own rate (before frames()), so that the
  // next read starts there, sample-exact; false when the decoder cannot, and
  // it reads on where it was.
  virtual bool seek(std::uint64_t /*frame*/) { return false; }
};

}  // namespace sndlib::detail
