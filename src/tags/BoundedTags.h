// Finding a file's tags and cutting them down to what TagLib is given, so
// that no tag is read into memory whole however large it claims to be. Each
// function gives the bytes of one tag standing alone (an ID3v2 tag from its
// header, an APE tag ending in its footer), or nothing when there is none.
#pragma once

#include <taglib/tbytevector.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "TagSource.h"

namespace playback {

// TagLib is given at most this much of an ID3v2 tag or an APE tag: taggers
// write the text frames before a picture, so they lie well within it.
inline constexpr std::size_t TagBytesBound = std::size_t(4) << 20;
// Walking over the frames of an ID3v2 tag stops once this much of the file
// has been read for it.
inline constexpr std::uint64_t TagReadBound = std::uint64_t(8) << 20;

// The ID3v2 tag whose header is at `offset` (versions 2.2, 2.3 and 2.4).
// Its frames are taken in order while they fit in TagBytesBound; a frame
// that does not fit (a large picture) is skipped unread, and so is a
// compressed frame of more than a few KiB (inflated, it could fill the
// memory). The walk ends at the padding, at a frame that runs past the tag
// and after 4096 frames. A tag unsynchronised as a whole (2.2 and 2.3) is
// read up to TagBytesBound and decoded first. The result has a header of
// its own, with the size of what was kept and no extended header or footer.
TagLib::ByteVector BoundedId3v2(TagSource& source, std::uint64_t offset);

// Where the ID3v2 tag starts whose footer ends at `end` (a tag appended to
// the file, as version 2.4 allows); nothing without such a footer.
std::optional<std::uint64_t> AppendedId3v2(TagSource& source, std::uint64_t end);

// The APEv2 tag whose footer ends at `end`: its items, at most
// TagBytesBound with the footer (the items cut at that point), then the
// footer, rewritten for what was kept.
TagLib::ByteVector BoundedApe(TagSource& source, std::uint64_t end);

// The ID3v1 tag: the last 128 bytes of a longer file when they start with
// "TAG".
TagLib::ByteVector Id3v1Bytes(TagSource& source);

}  // namespace playback
