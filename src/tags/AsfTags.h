// The tags of an ASF file (WMA): the content description and the
// attributes of the header object, as TagLib reads them.
//
// Bound: the objects of the header, and those within its header extension,
// are given to TagLib only while they fit in TagBytesBound together
// (BoundedTags.h); a larger one (an attribute object holding a large
// picture) is passed over unread.
#pragma once

#include "SongTags.h"
#include "TagSource.h"

namespace playback {

SongTags AsfTags(TagSource& source);

}  // namespace playback
