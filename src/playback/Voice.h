// A voice is one source of sound that the mixer plays: a module, a stream or
// the effect sound. Every voice delivers the output format: 44100 Hz, 16-bit
// signed, two interleaved channels (4 bytes a frame).
//
// Threading: a voice is made on the GUI thread, then handed to the mixer; from
// then on render() and position() run on the output thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sndlib {

inline constexpr int OutputRate = 44100;
inline constexpr int OutputChannels = 2;
inline constexpr int BytesPerFrame = 4;

class Voice {
 public:
  virtual ~Voice() = default;
  // Writes up to `frames` frames into `out` and returns how many it wrote;
  // fewer than asked means the voice has come to its end.
  virtual std::size_t render(std::int16_t* out, std::size_t frames) = 0;
  // The position of the frames that the last render() call delivered, in the
  // unit the voice reports (see its class).
  virtual std::uint64_t position() const = 0;
};

}  // namespace sndlib
