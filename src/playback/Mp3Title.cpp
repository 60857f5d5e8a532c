/*
 * Reads an MP3 file's tag title through TMPEGAudio in two ways, one letting SetFileName do the
 * analysis and one calling Load itself to learn whether it failed.
 */
#include "Mp3Title.h"

#include "MPEGAudio.h"
#include "Text.h"

namespace playback {

namespace {

std::optional<std::string> TitleOf(const MpegUnit::TMPEGAudio& audio) {
  if (!audio.HasTag()) return std::nullopt;
  return MpegUnit::Latin1ToUtf8(audio.GetTitle());
}

void WithoutDefaults(MpegUnit::TMPEGAudio& audio) {
  // Without defaults the title is the tag's own, also when it is empty.
  audio.DefaultArtist.clear();
  audio.DefaultTitle.clear();
}

}  // namespace

std::optional<std::string> Mp3TagTitle(const std::string& path) {
  MpegUnit::TMPEGAudio audio;
  WithoutDefaults(audio);
  audio.SetFileName(path);
  return TitleOf(audio);
}

bool ReadMp3TagTitle(const std::string& path, std::optional<std::string>& title) {
  MpegUnit::TMPEGAudio audio;
  WithoutDefaults(audio);
  audio.OnError = nullptr;
  // Cleared before SetFileName, so that the explicit Load below does the analysis and its result
  // can be tested; on failure `title` keeps its old value.
  audio.AutoLoad = false;
  audio.SetFileName(path);
  if (audio.Load() > 0) return false;
  title = TitleOf(audio);
  return true;
}

}  // namespace playback
