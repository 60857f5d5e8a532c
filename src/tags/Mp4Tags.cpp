#include "Mp4Tags.h"

#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include <optional>
#include <string_view>

#include "BoundedTags.h"
#include "TagText.h"

namespace playback {

namespace {

constexpr int MaxAtoms = 4096;

struct Atom {
  std::uint64_t begin = 0;  // of its header
  std::uint64_t body = 0;   // where its content starts
  std::uint64_t end = 0;
  TagLib::ByteVector type;
};

// The atom at `at` within its parent's end: a 32-bit size, or 1 and a
// 64-bit size after the type, or 0 for an atom that runs to the parent's end.
std::optional<Atom> AtomAt(TagSource& source, std::uint64_t at, std::uint64_t end) {
  if (end - at < 8) return std::nullopt;
  const TagLib::ByteVector head = source.read(at, 16);
  if (head.size() < 8) return std::nullopt;
  Atom atom{at, at + 8, 0, head.mid(4, 4)};
  std::uint64_t size = head.toUInt(0, true);
  if (size == 1) {
    if (head.size() < 16) return std::nullopt;
    size = std::uint64_t(head.toLongLong(8, true));
    atom.body = at + 16;
  } else if (size == 0) {
    size = end - at;
  }
  if (size < atom.body - at || size > end - at) return std::nullopt;
  atom.end = at + size;
  return atom;
}

// The first child of type `type` in [begin, end).
std::optional<Atom> Child(TagSource& source, std::uint64_t begin, std::uint64_t end, std::string_view type) {
  std::uint64_t at = begin;
  for (int atoms = 0; atoms < MaxAtoms && at < end; ++atoms) {
    const std::optional<Atom> atom = AtomAt(source, at, end);
    if (!atom) break;
    if (atom->type == TagLib::ByteVector(type.data(), unsigned(type.size()))) return atom;
    at = atom->end;
  }
  return std::nullopt;
}

// An atom of 32-bit size around `content`.
TagLib::ByteVector Wrapped(const char* type, const TagLib::ByteVector& content) {
  TagLib::ByteVector atom = TagLib::ByteVector::fromUInt(content.size() + 8, true);
  atom.append(type);
  atom.append(content);
  return atom;
}

// The items of ilst that fit in the bound together, in order.
TagLib::ByteVector KeptItems(TagSource& source, const Atom& ilst) {
  TagLib::ByteVector kept;
  std::uint64_t at = ilst.body;
  for (int atoms = 0; atoms < MaxAtoms && at < ilst.end; ++atoms) {
    const std::optional<Atom> item = AtomAt(source, at, ilst.end);
    if (!item) break;
    const std::uint64_t size = item->end - item->begin;
    // TagLib reads an item by a 32-bit size.
    if (item->body == item->begin + 8 && kept.size() + size <= TagBytesBound - 64) {
      const TagLib::ByteVector bytes = source.read(item->begin, std::size_t(size));
      if (bytes.size() != size) break;
      kept.append(bytes);
    }
    at = item->end;
  }
  return kept;
}

// The moov/udta/meta/ilst atom.
std::optional<Atom> IlstAtom(TagSource& source) {
  const std::optional<Atom> moov = Child(source, 0, source.size(), "moov");
  if (!moov) return std::nullopt;
  const std::optional<Atom> udta = Child(source, moov->body, moov->end, "udta");
  if (!udta) return std::nullopt;
  const std::optional<Atom> meta = Child(source, udta->body, udta->end, "meta");
  if (!meta) return std::nullopt;
  // ISO meta is a full atom (version and flags before its children);
  // QuickTime's is not: there, a child's type follows at once.
  std::uint64_t children = meta->body;
  const TagLib::ByteVector first = source.read(children, 8);
  if (!(first.containsAt("hdlr", 4) || first.containsAt("ilst", 4) || first.containsAt("keys", 4))) children += 4;
  if (children > meta->end) return std::nullopt;
  return Child(source, children, meta->end, "ilst");
}

// The ilst atom alone, in a file of its own: moov/udta/meta/ilst.
TagLib::ByteVector ItemsAlone(TagSource& source) {
  const std::optional<Atom> ilst = IlstAtom(source);
  if (!ilst) return {};
  const TagLib::ByteVector metaContent = TagLib::ByteVector(4, '\0') + Wrapped("ilst", KeptItems(source, *ilst));
  return Wrapped("moov", Wrapped("udta", Wrapped("meta", metaContent)));
}

}  // namespace

SongTags Mp4Tags(TagSource& source) {
  try {
    TagLib::ByteVector items = ItemsAlone(source);
    if (items.isEmpty()) return {};
    TagLib::ByteVectorStream stream(items);
    const TagLib::MP4::File file(&stream, false);
    if (const TagLib::MP4::Tag* tag = file.tag()) return FromTag(*tag);
  } catch (...) {
  }
  return {};
}

TagLib::ByteVector Mp4CoverBytes(TagSource& source, std::size_t bound) {
  try {
    const std::optional<Atom> ilst = IlstAtom(source);
    if (!ilst) return {};
    const std::optional<Atom> covr = Child(source, ilst->body, ilst->end, "covr");
    if (!covr) return {};
    const std::optional<Atom> data = Child(source, covr->body, covr->end, "data");
    // The data atom's content: its type and its locale, four bytes each,
    // then the picture.
    if (!data || data->end - data->body < 8) return {};
    const std::uint64_t size = data->end - data->body - 8;
    if (size == 0 || size > bound) return {};
    TagLib::ByteVector picture = source.read(data->body + 8, std::size_t(size));
    return picture.size() == size ? picture : TagLib::ByteVector();
  } catch (...) {
    return {};
  }
}

}  // namespace playback
