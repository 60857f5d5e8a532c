#include "Mp3Title.h"

#include "FileTags.h"
#include "MPEGAudio.h"
#include "Text.h"

namespace playback {

namespace {

// The ID3v1 title is the analysis's, trimmed as the tag editor shows it; the
// tag's other fields are TagLib's reading of the same 128 bytes, which tells
// a track number from the last bytes of a comment.
SongTags TagsOf(const std::string& path, const MpegUnit::TMPEGAudio& audio) {
  const FileTags file = ReadFileTags(path);
  SongTags id3v1 = file.id3v1;
  id3v1.title = audio.HasTag() ? MpegUnit::Latin1ToUtf8(audio.GetTitle()) : std::string();
  return FillGaps(FillGaps(file.id3v2, file.ape), id3v1);
}

void WithoutDefaults(MpegUnit::TMPEGAudio& audio) {
  // Without defaults the title is the tag's own, also when it is empty.
  audio.DefaultArtist.clear();
  audio.DefaultTitle.clear();
}

}  // namespace

SongTags Mp3SongTags(const std::string& path) {
  MpegUnit::TMPEGAudio audio;
  WithoutDefaults(audio);
  audio.SetFileName(path);
  return TagsOf(path, audio);
}

bool ReadMp3SongTags(const std::string& path, SongTags& tags) {
  MpegUnit::TMPEGAudio audio;
  WithoutDefaults(audio);
  audio.OnError = nullptr;
  audio.AutoLoad = false;
  audio.SetFileName(path);
  if (audio.Load() > 0) return false;
  tags = TagsOf(path, audio);
  return true;
}

}  // namespace playback
