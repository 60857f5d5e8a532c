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
#include <optional>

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

  // Where a seek goes: a frame of the output format counted from the song's
  // start, or (modules only) the start of an order.
  struct SeekTarget {
    enum class Kind : std::uint8_t { Frame, Order } kind = Kind::Frame;
    std::uint64_t value = 0;
  };
  // Moves the voice so that the next render() starts at `target`, and gives
  // the frame it landed on (at or past the song's end: the end, and render()
  // delivers nothing more). Nothing, and the voice goes on where it was,
  // when it cannot go there.
  virtual std::optional<std::uint64_t> seek(const SeekTarget& /*target*/) { return std::nullopt; }
};

}  // namespace sndlib
