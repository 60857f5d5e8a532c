// Opens a song in the audio layer the way its format says: a module through
// the module calls, every other format as a stream, with the decoder its
// format names tried first; and takes its name and tags the way its format
// keeps them. The player's play commands, the song queued next in list play
// and the play tool all open songs through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Sndlib.h"
#include "SongTags.h"

namespace playback {

// What kind of handle a song is in the audio layer.
enum class SongKind : std::uint8_t { None, Module, Stream };

// A song open in the layer, not yet playing.
struct OpenedSong {
  SND_HANDLE handle = 0;
  SongKind kind = SongKind::None;
  std::uint64_t songMaximum = 0;  // a module's orders, a stream's bytes of the output format
  std::string songName;           // as the window shows it
  SongTags tags;
};

// The name of a module or an MP3 whose tags name none.
inline constexpr const char* NoSongName = "- this song has no name -";

// What the window shows for a file whose format is none the player knows.
inline constexpr const char* UnknownFormat = "- unknown file format -";

// Why a file did not open: its format is none the player knows, the layer
// refused it (SND_ErrorGetText tells why), or an MP3 that the layer opened
// could not be analysed for its tags without a prompt.
enum class OpenRefusal : std::uint8_t { UnknownFormat, Layer, Unanalysed };

struct OpenOutcome {
  std::optional<OpenedSong> song;
  OpenRefusal refusal = OpenRefusal::UnknownFormat;
  // Without a song: why, in words for the user (UnknownFormat, or the
  // layer's error text as it was when the file was refused).
  std::string reason = UnknownFormat;
};

// Opens `playFile`, the file that plays for the row `sourceFile` (the same
// file, or the module extracted from the package it names). `prompt`: an
// MP3 that cannot be analysed goes through the analysis's open-error prompt
// (a song the user asked for), otherwise it is refused quietly (a song
// opened ahead).
OpenOutcome OpenSong(const std::string& sourceFile, const std::string& playFile, bool prompt);

// Starts a song that was opened; 0 when the layer did not.
int StartSong(SND_HANDLE handle, SongKind kind);
// Frees its handle.
void FreeSong(SND_HANDLE handle, SongKind kind);

}  // namespace playback
