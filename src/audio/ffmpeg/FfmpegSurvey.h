// One pass over a file's packets before it plays: how many frames decoding
// delivers, and where a seek can start. The packets are not decoded where
// their sample counts are known without it: from the container (ALAC,
// WavPack, TTA), from the packet's own header (Monkey's Audio, the blocks
// of a raw AAC frame) or from the codec's fixed frame length (AAC). WMA and
// Musepack, whose frames tell their lengths only as they are decoded, are
// decoded in this pass, and their samples dropped.
//
// The encoder's delay and padding that the container tells (the skip
// samples FFmpeg attaches to a packet, from an MP4's edit list and the
// like) are cut as FFmpeg's decoding cuts them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "FfmpegInput.h"

namespace sndlib::detail {

// A packet to start decoding at after a seek, and the frame of the whole
// decoding where its samples start.
struct SeekPoint {
  std::int64_t timestamp = 0;
  std::uint64_t frame = 0;
};

struct Survey {
  std::uint64_t frames = 0;
  std::vector<SeekPoint> points;  // in order
};

// `frameLength` is the samples of one AAC frame (as its decoder made them);
// nullopt when the packets cannot be read through or a decoder cannot be
// opened.
std::optional<Survey> SurveyPackets(FfmpegInput& input, int frameLength);

}  // namespace sndlib::detail
