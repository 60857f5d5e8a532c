/*
 * Turns part of a decoded frame into interleaved samples. CopyAny maps the frame's runtime sample
 * format to a C++ type, then Copy walks one channel after another and passes each sample through
 * the converter it was given, whose generic lambda picks the ToFloat or ToInt16 overload for that
 * type. Ranges are not checked here, so callers must keep first + count and channels within the
 * frame.
 */
#include "FrameSamples.h"

#include <cmath>

namespace sndlib::detail {
namespace {

// One sample as float, 1.0 being full scale.
float ToFloat(std::uint8_t v) { return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f); }
float ToFloat(std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
// Double holds every 32-bit value exactly, so only the last cast rounds.
float ToFloat(std::int32_t v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0)); }
float ToFloat(std::int64_t v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0)); }
float ToFloat(float v) { return v; }
float ToFloat(double v) { return static_cast<float>(v); }

// 1.0 is 32768, rounded to the nearest step and held to the range; what is
// no number becomes silence.
std::int16_t FloatToInt16(float sample) {
  // Infinities end here too, giving 0 and not the end of the range.
  if (!std::isfinite(sample)) return 0;
  const float scaled = std::nearbyint(sample * 32768.0f);
  // The range is held before the cast, which is undefined for values that do not fit: 1.0 scales
  // to 32768 and gives 32767.
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(scaled);
}

// Unsigned 8-bit samples have their zero at 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
std::int16_t ToInt16(std::uint8_t v) { return static_cast<std::int16_t>((v - 128) * 256); }
std::int16_t ToInt16(std::int16_t v) { return v; }
// The plain overloads above win for their own types, so only wider integers and floating point go
// through float.
template <typename T>
std::int16_t ToInt16(T v) {
  return FloatToInt16(ToFloat(v));
}

// Copies with `convert` from samples of type T, planar (a plane per
// channel) or interleaved.
template <typename T, typename Out, typename Convert>
void Copy(const AVFrame& frame, bool planar, std::size_t first, std::size_t count, int channels, Out* out,
          Convert convert) {
  const auto width = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  const auto kept = static_cast<std::size_t>(channels);
  for (std::size_t c = 0; c < kept; ++c) {
    if (planar) {
      const T* plane = reinterpret_cast<const T*>(frame.extended_data[c]) + first;
      for (std::size_t i = 0; i < count; ++i) out[i * kept + c] = convert(plane[i]);
    } else {
      // With six channels, two kept and first 10, channel 1 starts at sample 61 and steps by 6.
      const T* samples = reinterpret_cast<const T*>(frame.extended_data[0]) + first * width + c;
      for (std::size_t i = 0; i < count; ++i) out[i * kept + c] = convert(samples[i * width]);
    }
  }
}

template <typename Out, typename Convert>
void CopyAny(const AVFrame& frame, std::size_t first, std::size_t count, int channels, Out* out, Convert convert) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      return Copy<std::uint8_t>(frame, planar, first, count, channels, out, convert);
    case AV_SAMPLE_FMT_S16:
      return Copy<std::int16_t>(frame, planar, first, count, channels, out, convert);
    case AV_SAMPLE_FMT_S32:
      return Copy<std::int32_t>(frame, planar, first, count, channels, out, convert);
    case AV_SAMPLE_FMT_S64:
      return Copy<std::int64_t>(frame, planar, first, count, channels, out, convert);
    case AV_SAMPLE_FMT_FLT:
      return Copy<float>(frame, planar, first, count, channels, out, convert);
    case AV_SAMPLE_FMT_DBL:
      return Copy<double>(frame, planar, first, count, channels, out, convert);
    // A format without a case still fills the whole output, with silence.
    default:
      for (std::size_t i = 0; i < count * static_cast<std::size_t>(channels); ++i) out[i] = Out{};
  }
}

}  // namespace

bool IsExactInt16(AVSampleFormat format) {
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  return packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_U8;
}

void CopyAsFloat(const AVFrame& frame, std::size_t first, std::size_t count, int channels, float* out) {
  CopyAny(frame, first, count, channels, out, [](auto v) { return ToFloat(v); });
}

void CopyAsInt16(const AVFrame& frame, std::size_t first, std::size_t count, int channels, std::int16_t* out) {
  CopyAny(frame, first, count, channels, out, [](auto v) { return ToInt16(v); });
}

}  // namespace sndlib::detail
