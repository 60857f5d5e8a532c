// A voice is one source of sound that the mixer plays: a module, a stream or
// the effect sound. Every voice delivers the output format: 44100 Hz, 16-bit
// signed, two interleaved channels (4 bytes a frame).
//
// Threading: a voice is made on the GUI thread; once its song plays,
// render() and position() run on the layer's decoder thread only, ahead of
// what is heard (see Channel.h).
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
  // unit the voice reports (see its class). The channel keeps it with those
  // frames, so that the position reported is that of what is heard.
  virtual std::uint64_t position() const = 0;
};

}  // namespace sndlib
