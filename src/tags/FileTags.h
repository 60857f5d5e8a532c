// The tags of an MP3 file, each as TagLib reads it: the ID3v1 tag in the
// last 128 bytes; the ID3v2 tag at the start (versions 2.2, 2.3 and 2.4;
// Latin-1, UTF-16 with a byte order mark, UTF-16BE and UTF-8 texts; also
// unsynchronised), filled in from one appended at the end and found by its
// footer; the APEv2 tag at the end, before an ID3v1 tag.
//
// Bound: no tag is read whole when it is large. TagLib is given at most
// 4 MiB of an ID3v2 tag, its frames in order with any frame that would not
// fit (a large picture) skipped unread, so that text frames are found also
// after a picture of hundreds of MB; the walk over the frames stops after
// 8 MiB of reading. Of an APE tag, its first 4 MiB of items (BoundedTags.h).
//
// A damaged tag gives what TagLib could read of it, or nothing; nothing
// throws.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "SongTags.h"
#include "TagSource.h"

namespace playback {

struct FileTags {
  SongTags id3v1, id3v2, ape;
  bool operator==(const FileTags&) const = default;
};

// A file that cannot be opened, or is no plain file, has no tags.
FileTags ReadFileTags(const std::string& path);
FileTags ReadFileTags(std::span<const std::uint8_t> bytes);
FileTags ReadFileTags(TagSource& source);

}  // namespace playback
