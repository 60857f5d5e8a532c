#include "AsfTags.h"

#include <taglib/asffile.h>
#include <taglib/asftag.h>

#include "BoundedTags.h"
#include "TagText.h"

namespace playback {

namespace {

constexpr unsigned GuidBytes = 16;
constexpr unsigned ObjectHeaderBytes = GuidBytes + 8;
// The header object: its object header, the number of objects, two
// reserved bytes.
constexpr unsigned HeaderBytes = ObjectHeaderBytes + 4 + 2;
// The header extension: its object header, a reserved GUID and two bytes,
// the size of the objects within.
constexpr unsigned ExtensionBytes = ObjectHeaderBytes + GuidBytes + 2 + 4;
constexpr unsigned MaxObjects = 1024;

const TagLib::ByteVector HeaderExtensionGuid("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);

// The objects in [begin, end) that fit in `room` together; `count` is how
// many are kept.
TagLib::ByteVector KeptObjects(TagSource& source, std::uint64_t begin, std::uint64_t end, unsigned limit,
                               std::size_t room, unsigned& count);

// A header extension, rebuilt of its inner objects that fit in `room`.
TagLib::ByteVector KeptExtension(TagSource& source, std::uint64_t at, std::uint64_t end, std::size_t room) {
  TagLib::ByteVector head = source.read(at, ExtensionBytes);
  if (head.size() != ExtensionBytes || room < ExtensionBytes) return {};
  const std::uint64_t inner = at + ExtensionBytes;
  const std::uint64_t innerEnd = std::min<std::uint64_t>(inner + head.toUInt(ExtensionBytes - 4, false), end);
  unsigned count = 0;
  const TagLib::ByteVector objects = KeptObjects(source, inner, innerEnd, MaxObjects, room - ExtensionBytes, count);
  const TagLib::ByteVector size = TagLib::ByteVector::fromLongLong(ExtensionBytes + objects.size(), false);
  const TagLib::ByteVector dataSize = TagLib::ByteVector::fromUInt(objects.size(), false);
  return head.mid(0, GuidBytes) + size + head.mid(ObjectHeaderBytes, GuidBytes + 2) + dataSize + objects;
}

TagLib::ByteVector KeptObjects(TagSource& source, std::uint64_t begin, std::uint64_t end, unsigned limit,
                               std::size_t room, unsigned& count) {
  TagLib::ByteVector kept;
  std::uint64_t at = begin;
  for (unsigned objects = 0; objects < limit && end - at >= ObjectHeaderBytes && at < end; ++objects) {
    const TagLib::ByteVector head = source.read(at, ObjectHeaderBytes);
    if (head.size() != ObjectHeaderBytes) break;
    const std::uint64_t size = std::uint64_t(head.toLongLong(GuidBytes, false));
    if (size < ObjectHeaderBytes || size > end - at) break;
    if (kept.size() + size <= room) {
      const TagLib::ByteVector object = source.read(at, std::size_t(size));
      if (object.size() != size) break;
      kept.append(object);
      ++count;
    } else if (head.startsWith(HeaderExtensionGuid)) {
      const TagLib::ByteVector extension = KeptExtension(source, at, at + size, room - kept.size());
      if (!extension.isEmpty()) {
        kept.append(extension);
        ++count;
      }
    }
    at += size;
  }
  return kept;
}

// The header object alone, rebuilt of what fits in the bound.
TagLib::ByteVector HeaderAlone(TagSource& source) {
  const TagLib::ByteVector head = source.read(0, HeaderBytes);
  if (head.size() != HeaderBytes) return {};
  const std::uint64_t size = std::uint64_t(head.toLongLong(GuidBytes, false));
  if (size < HeaderBytes) return {};
  const std::uint64_t end = std::min(size, source.size());
  unsigned count = 0;
  const TagLib::ByteVector objects =
      KeptObjects(source, HeaderBytes, end, std::min(head.toUInt(ObjectHeaderBytes, false), MaxObjects),
                  TagBytesBound - HeaderBytes, count);
  return head.mid(0, GuidBytes) + TagLib::ByteVector::fromLongLong(HeaderBytes + objects.size(), false) +
         TagLib::ByteVector::fromUInt(count, false) + head.mid(HeaderBytes - 2, 2) + objects;
}

}  // namespace

SongTags AsfTags(TagSource& source) {
  try {
    TagLib::ByteVector header = HeaderAlone(source);
    if (header.isEmpty()) return {};
    TagLib::ByteVectorStream stream(header);
    // Without the mandatory objects TagLib marks the file invalid, but keeps
    // the tag it has read.
    const TagLib::ASF::File file(&stream, false);
    if (const TagLib::ASF::Tag* tag = file.tag()) return FromTag(*tag);
  } catch (...) {
  }
  return {};
}

}  // namespace playback
