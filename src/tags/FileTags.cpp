#include "FileTags.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>

#include "BoundedTags.h"
#include "TagSource.h"
#include "TagText.h"

namespace playback {

FileTags ReadFileTags(TagSource& source) {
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

FileTags ReadFileTags(const std::string& path) {
  try {
    FileTagSource source(path);
    return ReadFileTags(source);
  } catch (...) {
    return {};
  }
}

FileTags ReadFileTags(std::span<const std::uint8_t> bytes) {
  MemoryTagSource source(bytes);
  return ReadFileTags(source);
}

}  // namespace playback
