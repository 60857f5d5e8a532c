// The tags of a song in any of the formats the player knows but MP3 (see
// Mp3Title.h): the kind of file is told by its first bytes
// (AudioContainer.h), never by its name, and each kind's own tag comes
// first, field by field:
//   FLAC                     Vorbis comment, then ID3v2, then ID3v1
//   Ogg Vorbis, Opus, FLAC   Vorbis comment
//   MP4 (AAC, ALAC)          its ilst items
//   ASF (WMA)                content description and attributes
//   WAV                      ID3v2 chunk, then RIFF INFO
//   AIFF                     ID3v2 chunk
//   APE, WavPack, Musepack,  APEv2, then ID3v2, then ID3v1
//   TrueAudio
// Other files (CAF and W64, whose tags TagLib does not read, and what is no
// audio) have empty tags, and so has a file that cannot be opened or is no
// plain file. A damaged tag gives what TagLib could read of it, or nothing;
// nothing throws. No tag is read whole when it is large: see each kind's
// header.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "SongTags.h"

namespace playback {

SongTags ReadSongTags(const std::string& path);
SongTags ReadSongTags(std::span<const std::uint8_t> bytes);

}  // namespace playback
