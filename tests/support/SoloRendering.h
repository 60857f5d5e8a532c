// A song as the audio layer renders it alone, and songs made for checking
// what a device was given: no silence in them, every frame different.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "OutputBackend.h"
#include "SongEnds.h"
#include "Sndlib.h"

namespace fixtures {

// Every frame differs from its neighbours and none is silent, so a frame
// lost, doubled or put between two songs shows; `seed` makes other songs.
inline std::vector<std::int16_t> DistinctRamp(int frames, int channels, int seed) {
  std::vector<std::int16_t> samples;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      samples.push_back(std::int16_t(((f * 37 + c * 1001 + seed * 7919) % 65536 - 32768) | 1));
  return samples;
}

// The song at `path` (a module when it ends in ".mod") played alone through
// the layer into the WAV writer, which writes exactly the frames with sound:
// its frames as a device gets them. `scratch` is the WAV file used. The
// layer must not be running.
inline std::vector<std::int16_t> RenderedAlone(const std::string& path, const std::string& scratch) {
  if (SND_InitOutput(sndlib::MakeWavFileOutput(scratch)) == 0) return {};
  SND_Start();
  {
    SongEnds ends;
    const bool module = path.ends_with(".mod");
    const SND_HANDLE h =
        module ? SND_MusicLoad(false, path.c_str(), 0, 0, 1) : SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
    if (module ? SND_MusicPlay(h) : SND_StreamPlay(h, false, 0)) ends.waitFor(h, std::chrono::seconds(60));
  }
  SND_Free();
  const Bytes bytes = readFile(scratch);
  std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

}  // namespace fixtures
