#include "FileTags.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <limits>

#include "BoundedTags.h"
#include "TagSource.h"

namespace playback {

namespace {

// TagLib's tags read from a File: this one is the bytes of one tag alone.
class MemoryFile : public TagLib::File {
 public:
  explicit MemoryFile(TagLib::IOStream* stream) : TagLib::File(stream) {}
  TagLib::Tag* tag() const override { return nullptr; }
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// Tag::properties() is not virtual in TagLib 1: the tag's own type is asked,
// which keeps the values of a field apart (two artists, not one joined).
template <typename Tag>
SongTags FromTag(const Tag& tag) {
  SongTags tags;
  tags.title = Utf8(tag.title());
  tags.album = Utf8(tag.album());
  const TagLib::PropertyMap properties = tag.properties();
  if (const auto artists = properties.find("ARTIST"); artists != properties.end())
    for (const TagLib::String& artist : artists->second)
      if (!artist.isEmpty()) tags.artists.push_back(Utf8(artist));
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

FileTags ReadFrom(TagSource& source) {
  FileTags tags;
  // TagLib throws nothing of its own; memory running out ends the reading
  // with the tags read until then.
  try {
    const TagLib::ByteVector id3v1 = Id3v1Bytes(source);
    tags.id3v1 = Parse<TagLib::ID3v1::Tag>(id3v1);
    tags.id3v2 = Parse<TagLib::ID3v2::Tag>(BoundedId3v2(source, 0));
    const std::uint64_t end = source.size() - id3v1.size();
    if (const auto appended = AppendedId3v2(source, end); appended && *appended > 0)
      tags.id3v2 = FillGaps(tags.id3v2, Parse<TagLib::ID3v2::Tag>(BoundedId3v2(source, *appended)));
    const TagLib::ByteVector ape = BoundedApe(source, end);
    if (!ape.isEmpty()) tags.ape = Parse<TagLib::APE::Tag>(ape, long(ape.size() - TagLib::APE::Footer::size()));
  } catch (...) {
  }
  return tags;
}

}  // namespace

FileTags ReadFileTags(const std::string& path) {
  try {
    FileTagSource source(path);
    return ReadFrom(source);
  } catch (...) {
    return {};
  }
}

FileTags ReadFileTags(std::span<const std::uint8_t> bytes) {
  MemoryTagSource source(bytes);
  return ReadFrom(source);
}

}  // namespace playback
