// The tags of an MP4 file (M4A with AAC or ALAC): the items of its
// moov/udta/meta/ilst atom, as TagLib reads them.
//
// Bound: the atoms on the way to the items are walked by their headers
// alone (the audio and sample tables are never read); of the items, those
// that fit in TagBytesBound together are given to TagLib (BoundedTags.h), so
// a cover of hundreds of MB is passed over unread.
#pragma once

#include <taglib/tbytevector.h>

#include <cstddef>

#include "SongTags.h"
#include "TagSource.h"

namespace playback {

SongTags Mp4Tags(TagSource& source);

// The first picture of the covr item, read only when it is at most `bound`
// bytes; empty when there is none.
TagLib::ByteVector Mp4CoverBytes(TagSource& source, std::size_t bound);

}  // namespace playback
