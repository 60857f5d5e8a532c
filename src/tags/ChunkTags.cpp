#include "ChunkTags.h"

#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>

#include <algorithm>

#include "BoundedTags.h"
#include "TagText.h"

namespace playback {

namespace {

constexpr unsigned ChunkHeaderBytes = 8;
// "RIFF" or "FORM", the size of what follows, the form type.
constexpr unsigned FormHeaderBytes = 12;
constexpr int MaxChunks = 4096;

enum class ByteOrder { LittleEndian, BigEndian };

// The chunks after the form header: sizes little-endian in RIFF, big-endian
// in AIFF, each chunk padded to an even length.
SongTags ChunkTags(TagSource& source, ByteOrder order) {
  const bool bigEndian = order == ByteOrder::BigEndian;
  const TagLib::ByteVector form = source.read(0, FormHeaderBytes);
  if (form.size() != FormHeaderBytes) return {};
  const std::uint64_t end = std::min<std::uint64_t>(ChunkHeaderBytes + form.toUInt(4, bigEndian), source.size());
  SongTags id3v2, info;
  std::uint64_t at = FormHeaderBytes;
  for (int chunks = 0; chunks < MaxChunks && at + ChunkHeaderBytes <= end; ++chunks) {
    const TagLib::ByteVector head = source.read(at, ChunkHeaderBytes);
    if (head.size() != ChunkHeaderBytes) break;
    const std::uint64_t data = at + ChunkHeaderBytes;
    const std::uint64_t size = std::min<std::uint64_t>(head.toUInt(4, bigEndian), end - data);
    if (head.startsWith("ID3 ") || head.startsWith("id3 ")) {
      if (id3v2 == SongTags{}) id3v2 = Parse<TagLib::ID3v2::Tag>(BoundedId3v2(source, data));
    } else if (!bigEndian && head.startsWith("LIST") && source.read(data, 4) == "INFO") {
      // TagLib reads the list with its type in front.
      const TagLib::ByteVector list = source.read(data, std::size_t(std::min<std::uint64_t>(size, TagBytesBound)));
      if (info == SongTags{}) info = FromTag(TagLib::RIFF::Info::Tag(list));
    }
    at = data + size + (size & 1);
  }
  return FillGaps(id3v2, info);
}

}  // namespace

SongTags WavTags(TagSource& source) {
  try {
    return ChunkTags(source, ByteOrder::LittleEndian);
  } catch (...) {
    return {};
  }
}

SongTags AiffTags(TagSource& source) {
  try {
    return ChunkTags(source, ByteOrder::BigEndian);
  } catch (...) {
    return {};
  }
}

}  // namespace playback
