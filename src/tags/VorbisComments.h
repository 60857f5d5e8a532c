// The Vorbis comment of a FLAC file (its VORBIS_COMMENT metadata block) and
// of an Ogg stream (Vorbis, Opus or FLAC: the stream's second packet), as
// TagLib reads it.
//
// Bound: at most TagBytesBound of the comment is read (BoundedTags.h). In
// FLAC a picture has a block of its own, which is passed over unread; a
// picture inside the comment (METADATA_BLOCK_PICTURE, in Ogg) ends what is
// read, with the fields before it kept. Of Ogg, only the pages that carry the
// first two packets of the first stream are read.
#pragma once

#include <cstdint>

#include "AudioContainer.h"
#include "SongTags.h"
#include "TagSource.h"

namespace playback {

// The FLAC stream whose "fLaC" is at `start`.
SongTags FlacComment(TagSource& source, std::uint64_t start);

// `kind` is one of the Ogg containers.
SongTags OggComment(TagSource& source, AudioContainer kind);

}  // namespace playback
