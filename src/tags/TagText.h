// TagLib's tags as SongTags: the fields of any of TagLib's tag classes, and
// the bytes of one tag standing alone read by the class that parses it.
#pragma once

#include <taglib/tbytevector.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <limits>
#include <string>

#include "SongTags.h"

namespace playback {

// TagLib's tags read from a File: this one is the bytes of one tag alone.
class MemoryFile : public TagLib::File {
 public:
  explicit MemoryFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

inline std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// Tag::properties() is not virtual in TagLib 1: the tag's own type is asked,
// which keeps the values of a field apart (two artists, not one joined). A
// tag without properties (RIFF INFO) has one artist at most.
template <typename Tag>
SongTags FromTag(const Tag& tag) {
  SongTags tags;
  tags.title = Utf8(tag.title());
  tags.album = Utf8(tag.album());
  if constexpr (requires { tag.properties(); }) {
    const TagLib::PropertyMap properties = tag.properties();
    if (const auto artists = properties.find("ARTIST"); artists != properties.end())
      for (const TagLib::String& artist : artists->second)
        if (!artist.isEmpty()) tags.artists.push_back(Utf8(artist));
  } else if (!tag.artist().isEmpty()) {
    tags.artists.push_back(Utf8(tag.artist()));
  }
  // A track text that is no number, or a negative one, is no track.
  const unsigned track = tag.track();
  if (track <= unsigned(std::numeric_limits<int>::max())) tags.trackNumber = int(track);
  return tags;
}

// `bytes` as the tag Tag reads from `File*, location`.
template <typename Tag>
SongTags Parse(TagLib::ByteVector bytes, long location = 0) {
  if (bytes.isEmpty()) return {};
  TagLib::ByteVectorStream stream(bytes);
  MemoryFile file(&stream);
  const Tag tag(&file, location);
  return FromTag(tag);
}

}  // namespace playback
