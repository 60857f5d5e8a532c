// The tags in the chunks of a WAV file (an "ID3 " or "id3 " chunk holding an
// ID3v2 tag, then a LIST chunk of type INFO) and of an AIFF file (an "ID3 "
// chunk), as TagLib reads them; the ID3v2 tag first, field by field.
//
// Bound: chunks are walked by their headers; the ID3v2 tag is read as an
// MP3's is (FileTags.h), of an INFO list its first TagBytesBound
// (BoundedTags.h).
#pragma once

#include "SongTags.h"
#include "TagSource.h"

namespace playback {

SongTags WavTags(TagSource& source);
SongTags AiffTags(TagSource& source);

}  // namespace playback
