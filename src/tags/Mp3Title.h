// The name and tags an MP3 file announces itself with.
//
// The title is that of its ID3v2 tag when the file has one with a title,
// otherwise that of its APEv2 tag, otherwise that of its ID3v1 tag (as the
// MPEG analysis reads it, and the tag editor shows it): ID3v1 holds 30
// Latin-1 characters, so a longer title or one in another script is only
// whole in the other tags. Empty when none has one. Artists, album and track
// number come from the same tags in the same order, field by field. How much
// of a large tag is read: FileTags.h. A damaged ID3v2 or APE tag leaves its
// fields empty.
#pragma once

#include <string>

#include "SongTags.h"

namespace playback {

// Analyses the file `path` as the tag editor does, then reads its tags. A
// file that cannot be opened goes through the analysis's own open-error
// prompt.
SongTags Mp3SongTags(const std::string& path);

// The same without any prompt (a song opened ahead, while another one
// plays); false, and `tags` untouched, when the file could not be analysed.
bool ReadMp3SongTags(const std::string& path, SongTags& tags);

}  // namespace playback
