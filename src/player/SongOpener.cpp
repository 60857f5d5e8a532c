#include "SongOpener.h"

#include <exception>

#include "FormatRegistry.h"
#include "Mp3Title.h"
#include "SongTagReader.h"

namespace playback {
namespace {

// A module's tags are its title and the artist its metadata names.
SongTags ModuleTags(SND_HANDLE music) {
  SongTags tags;
  tags.title = SND_MusicGetName(music);
  if (const char* artist = SND_MusicGetArtist(music); *artist) tags.artists.push_back(artist);
  return tags;
}

std::uint32_t StreamFlags(formats::DecoderFamily family) {
  switch (family) {
    case formats::DecoderFamily::Mpeg: return SND_STREAM_MPEG;
    case formats::DecoderFamily::Ffmpeg: return SND_STREAM_FFMPEG;
    default: return SND_STREAM_SNDFILE;
  }
}

}  // namespace

OpenOutcome OpenSong(const std::string& sourceFile, const std::string& playFile, bool prompt) {
  OpenOutcome outcome;
  const formats::Format* format = formats::FormatOf(playFile);
  if (!format) return outcome;
  outcome.refusal = OpenRefusal::Layer;
  OpenedSong song;
  // The layer's text is read before any other call of the layer's resets it.
  const auto refused = [&outcome] {
    outcome.reason = SND_ErrorGetText();
    return outcome;
  };
  if (format->decoder == formats::DecoderFamily::Module) {
    song.kind = SongKind::Module;
    song.handle = SND_MusicLoad(false, playFile.c_str(), 0, 0, 1);
    if (song.handle == 0) return refused();
    song.songMaximum = SND_MusicGetLength(song.handle);
    song.tags = ModuleTags(song.handle);
    song.songName = song.tags.title.empty() ? NoSongName : song.tags.title;
    outcome.song = std::move(song);
    return outcome;
  }
  song.kind = SongKind::Stream;
  song.handle = SND_StreamCreateFile(false, playFile.c_str(), 0, 0, StreamFlags(format->decoder));
  if (song.handle == 0) return refused();
  song.songMaximum = SND_StreamGetLength(song.handle);
  switch (format->tags) {
    case formats::TagReading::Mp3: {
      // An MP3 is announced by its tags' title, read through the row's own
      // name.
      if (prompt) {
        song.tags = Mp3SongTags(sourceFile);
      } else {
        bool ready = false;
        try {
          ready = ReadMp3SongTags(sourceFile, song.tags);
        } catch (const std::exception&) {
        }
        if (!ready) {
          SND_StreamFree(song.handle);
          outcome.refusal = OpenRefusal::Unanalysed;
          outcome.reason = "the MPEG analysis could not open it";
          return outcome;
        }
      }
      song.songName = song.tags.title.empty() ? NoSongName : song.tags.title;
      break;
    }
    case formats::TagReading::TagLib:
    case formats::TagReading::Module:
      // Without a title in its tags a song is named by its path.
      song.tags = ReadSongTags(sourceFile);
      song.songName = song.tags.title.empty() ? sourceFile : song.tags.title;
      break;
  }
  outcome.song = std::move(song);
  return outcome;
}

int StartSong(SND_HANDLE handle, SongKind kind) {
  return kind == SongKind::Module ? SND_MusicPlay(handle) : SND_StreamPlay(handle, false, 0);
}

void FreeSong(SND_HANDLE handle, SongKind kind) {
  if (kind == SongKind::Module)
    SND_MusicFree(handle);
  else
    SND_StreamFree(handle);
}

}  // namespace playback
