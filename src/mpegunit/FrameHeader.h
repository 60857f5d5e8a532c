// MPEG audio frame header: the tables and the decoding of one 32-bit header
// word into the header facts of a TMPEGAudio. Decoding is a pure computation:
// no file access, no allocation, no text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace MpegUnit {

class TMPEGAudio;

inline constexpr std::array<std::string_view, 4> VersionTexts = {"Unknown", "1.0", "2.0", "2.5"};
inline constexpr std::array<std::string_view, 4> LayerTexts = {"Unknown", "I", "II", "III"};
inline constexpr std::array<std::string_view, 4> ModeTexts = {"Stereo", "Joint-Stereo", "Dual-Channel",
                                                              "Single-Channel"};

// Hz by version code (0..3) and sample-rate index (0..3).
inline constexpr std::int32_t SampleRateTable[4][4] = {
    {0, 0, 0, 0},
    {44100, 48000, 32000, 0},
    {22050, 24000, 16000, 0},
    {11025, 12000, 8000, 0},
};

// kbit/s by version code, layer code and bit-rate index. Index 0 (free
// format) and 15 (forbidden) hold 0, so such frames never validate. MPEG 2.0
// and 2.5 share the lower-sampling-frequency rows, where Layers II and III
// are alike.
inline constexpr std::int32_t BitRateTable[4][4][16] = {
    {{0}, {0}, {0}, {0}},
    {
        {0},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
    {
        {0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
    {
        {0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
};

// Samples one frame carries: 384 for Layer I, 576 for Layer III of MPEG 2.0
// and 2.5, 1152 otherwise.
std::int32_t SamplesPerFrame(std::uint8_t version, std::uint8_t layer);

// Frame length in bytes. Layer I counts four-byte slots; Layer III of MPEG
// 2.0 and 2.5 carries half as many samples as MPEG 1.0, so half the bytes per
// kbit/s.
std::uint16_t CalcFrameSize(std::uint8_t layer, std::int32_t sampleRate, std::int32_t bitRate, std::uint8_t padding,
                            std::uint8_t version);

// Decodes `header` (first file byte most significant) into `audio`'s header
// facts and returns audio.IsValid(); false at once without the sync bits.
bool DecodeHeader(std::uint32_t header, TMPEGAudio& audio);

}  // namespace MpegUnit
