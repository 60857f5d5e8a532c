#include "FrameHeader.h"

#include <algorithm>

#include "MPEGAudio.h"

namespace MpegUnit {

std::int32_t SamplesPerFrame(std::uint8_t version, std::uint8_t layer) {
  if (layer == 1) return 384;
  if (layer == 3 && (version == 2 || version == 3)) return 576;
  return 1152;
}

std::uint16_t CalcFrameSize(std::uint8_t layer, std::int32_t sampleRate, std::int32_t bitRate, std::uint8_t padding,
                            std::uint8_t version) {
  if (sampleRate <= 0) return 0;
  const std::int64_t br = bitRate;
  if (layer == 1) return static_cast<std::uint16_t>(4 * (12000 * br / sampleRate + padding));
  // Bytes per frame = samples per frame / 8 * bit rate / sample rate.
  const std::int64_t coefficient = SamplesPerFrame(version, layer) == 576 ? 72000 : 144000;
  return static_cast<std::uint16_t>(coefficient * br / sampleRate + padding);
}

bool DecodeHeader(std::uint32_t header, TMPEGAudio& audio) {
  audio.Version = 0;
  audio.Layer = 0;
  audio.SampleRate = 0;
  audio.BitRate = 0;
  audio.Mode = 0;
  audio.Copyright = false;
  audio.Original = false;
  audio.ErrorProt = false;
  audio.Padding = 0;
  audio.FrameSize = 0;
  if ((header & 0xFFE00000u) != 0xFFE00000u) return false;

  static constexpr std::uint8_t versionByBits[4] = {3, 0, 2, 1};
  audio.Version = versionByBits[(header >> 19) & 3];
  if (audio.Version == 0) return audio.IsValid();

  audio.Layer = static_cast<std::uint8_t>(4 - ((header >> 17) & 3)) & 3;  // bits 00 give 4, kept as 0
  audio.SampleRate = SampleRateTable[audio.Version][(header >> 10) & 3];
  audio.ErrorProt = ((header >> 16) & 1) == 0;
  audio.Copyright = (header >> 3) & 1;
  audio.Original = (header >> 2) & 1;
  audio.Mode = (header >> 6) & 3;
  audio.Padding = (header >> 9) & 1;
  audio.BitRate = BitRateTable[audio.Version][audio.Layer][(header >> 12) & 15];

  if (audio.BitRate == 0) {
    audio.Duration = 0;
  } else {
    const std::int64_t seconds = static_cast<std::int64_t>(audio.Length) * 8 / (audio.BitRate * std::int64_t{1000});
    audio.Duration = static_cast<std::uint16_t>(std::clamp<std::int64_t>(seconds, 0, 65535));
  }
  audio.FrameSize = CalcFrameSize(audio.Layer, audio.SampleRate, audio.BitRate, audio.Padding, audio.Version);
  return audio.IsValid();
}

}  // namespace MpegUnit
