// What a song's file tells of it for the play list's columns: its title,
// artists and album as the window names the song when it plays, and the time
// it plays. Read from the file alone, without the audio layer's SND_ state
// and without any prompt: safe from any number of threads at once.
//
//   tracker module   its own title and artist (as the module names them);
//                    the length libopenmpt tells for all subsongs once, as
//                    the module plays
//   MP3              the ID3v2, APEv2 and ID3v1 tags (Mp3Title.h); the
//                    length libmpg123's gapless decoding delivers
//   every other      the container's own tags (SongTagReader.h); the length
//                    the decoder the file plays through reports when it opens
//   game package     empty facts of unknown length: its module is only
//                    reached by copying it out of the package
//
// A song without a title has an empty one (the window's stand-ins, its
// NoSongName or the path, are no titles). Lengths are the player's: a voice
// of the file delivers as many frames of the output (44100 Hz) as the
// length says, rounded to the millisecond.
#pragma once

#include <optional>
#include <string>

#include "SongFacts.h"

namespace songinfo {

// nullopt when the file is missing, no plain file, unreadable, or no song
// of any format the player knows (its decoders refuse it).
std::optional<playlist::SongFacts> ReadSongFacts(const std::string& path);

}  // namespace songinfo
