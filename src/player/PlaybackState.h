// What the player keeps between its play commands: the song last opened, the
// two audio handles, and where list play is.
#pragma once

#include <cstdint>
#include <string>

#include "Sndlib.h"
#include "SongOpener.h"
#include "SongTags.h"

struct PlaybackState {
  std::string SourceFile;           // path of the entry last resolved for playing
  std::string PlayFile;             // the file handed to the audio layer for it
  std::string SongName;             // display name of the song last opened
  playback::SongTags Tags;          // its tags while it plays or is held; empty otherwise
  SND_HANDLE MusicHandle = 0;       // module last loaded; 0 = none
  SND_HANDLE StreamHandle = 0;      // MP3 or WAV stream last created; 0 = none
  playback::SongKind PlayKind = playback::SongKind::None;  // the kind of the last song started
  bool Paused = false;              // a song is held by Pause, not yet resumed by Play
  bool ListMode = false;            // the whole list is being played
  // (Paused and ListMode follow the controller's mode; only it sets them.)
  std::int32_t ListIndex = 0;       // the row list play is at
  std::string TempDir;              // the private folder for extracted modules, ending in "/"; empty without one
};

// True when the module's, the stream's or channel 0 is active, tested in that
// order.
inline bool AnyChannelActive(const PlaybackState& state) {
  return SND_ChannelIsActive(state.MusicHandle) != 0 || SND_ChannelIsActive(state.StreamHandle) != 0 ||
         SND_ChannelIsActive(0) != 0;
}

// The handle of the song last started (0 once stopped or freed).
inline SND_HANDLE CurrentChannel(const PlaybackState& state) {
  switch (state.PlayKind) {
    case playback::SongKind::Module: return state.MusicHandle;
    case playback::SongKind::Stream: return state.StreamHandle;
    case playback::SongKind::None: break;
  }
  return 0;
}
