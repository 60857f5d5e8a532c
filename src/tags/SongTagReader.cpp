#include "SongTagReader.h"

#include "AsfTags.h"
#include "AudioContainer.h"
#include "ChunkTags.h"
#include "FileTags.h"
#include "Mp4Tags.h"
#include "TagSource.h"
#include "VorbisComments.h"

namespace playback {

namespace {

SongTags ReadFrom(TagSource& source) {
  const ContainerStart start = IdentifyContainer(source);
  switch (start.kind) {
    case AudioContainer::Flac: {
      const FileTags appended = ReadFileTags(source);
      return FillGaps(FillGaps(FlacComment(source, start.offset), appended.id3v2), appended.id3v1);
    }
    case AudioContainer::OggVorbis:
    case AudioContainer::OggOpus:
    case AudioContainer::OggFlac:
      return OggComment(source, start.kind);
    case AudioContainer::Mp4:
      return Mp4Tags(source);
    case AudioContainer::Asf:
      return AsfTags(source);
    case AudioContainer::Wav:
      return WavTags(source);
    case AudioContainer::Aiff:
      return AiffTags(source);
    case AudioContainer::Ape:
    case AudioContainer::WavPack:
    case AudioContainer::Musepack:
    case AudioContainer::TrueAudio: {
      const FileTags tags = ReadFileTags(source);
      return FillGaps(FillGaps(tags.ape, tags.id3v2), tags.id3v1);
    }
    case AudioContainer::Unknown:
      break;
  }
  return {};
}

}  // namespace

SongTags ReadSongTags(const std::string& path) {
  try {
    FileTagSource source(path);
    return ReadFrom(source);
  } catch (...) {
    return {};
  }
}

SongTags ReadSongTags(std::span<const std::uint8_t> bytes) {
  try {
    MemoryTagSource source(bytes);
    return ReadFrom(source);
  } catch (...) {
    return {};
  }
}

}  // namespace playback
