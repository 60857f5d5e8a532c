#include "Mp3Title.h"

#include "MPEGAudio.h"
#include "Text.h"

namespace playback {

std::optional<std::string> Mp3TagTitle(const std::string& path) {
  MpegUnit::TMPEGAudio audio;
  audio.SetFileName(path);
  // Without defaults the title is the tag's own, also when it is empty.
  audio.DefaultArtist.clear();
  audio.DefaultTitle.clear();
  if (!audio.HasTag()) return std::nullopt;
  return MpegUnit::Latin1ToUtf8(audio.GetTitle());
}

}  // namespace playback
