// The samples of a frame that an FFmpeg decoder made, in any of its sample
// formats, planar or interleaved, as the interleaved float (1.0 is full
// scale) or 16-bit samples of its first one or two channels.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace sndlib::detail {

// A 16-bit (or 8-bit) format, which reaches 16 bits without loss.
bool IsExactInt16(AVSampleFormat format);

// `count` frames from frame `first` of `frame` into `out`, `channels` (1
// or 2, at most the frame's) samples a frame.
void CopyAsFloat(const AVFrame& frame, std::size_t first, std::size_t count, int channels, float* out);
void CopyAsInt16(const AVFrame& frame, std::size_t first, std::size_t count, int channels, std::int16_t* out);

}  // namespace sndlib::detail
