#include "CoverPicture.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "AudioContainer.h"
#include "Mp4Tags.h"
#include "TagSource.h"
#include "TagText.h"

namespace playback {

namespace {

constexpr std::size_t Id3v2HeaderBytes = 10;
constexpr int MaxFrames = 4096;
constexpr int MaxFlacBlocks = 1024;
// What is read of a frame or a block to learn which picture it holds.
constexpr std::size_t PeekBytes = 256;
constexpr std::uint32_t FrontCover = 3;  // the picture type of ID3v2 and FLAC alike

struct PictureKind {
  std::string_view magic;
  std::size_t at;  // where the magic stands
  const char* mimeType;
  const char* extension;
};
// WebP: "RIFF", the size, then "WEBP".
constexpr std::array<PictureKind, 6> PictureKinds = {{
    {"\xFF\xD8\xFF", 0, "image/jpeg", "jpg"},
    {"\x89PNG\r\n\x1A\n", 0, "image/png", "png"},
    {"GIF87a", 0, "image/gif", "gif"},
    {"GIF89a", 0, "image/gif", "gif"},
    {"WEBP", 8, "image/webp", "webp"},
    {"BM", 0, "image/bmp", "bmp"},
}};

std::optional<CoverPicture> Recognised(const TagLib::ByteVector& bytes) {
  return RecognisedPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::size_t(bytes.size())));
}

// TagLib's parser of frame headers, which it keeps to its frame classes.
struct FrameAccess : TagLib::ID3v2::Frame {
  using TagLib::ID3v2::Frame::Header;
};
using FrameHeader = FrameAccess::Header;

// A picture frame found while walking a tag.
struct Found {
  std::uint64_t at = 0, bytes = 0;
  bool front = false;
};

// The picture type of an APIC frame's body (encoding, MIME type ending in a
// zero byte, type) or a PIC frame's (encoding, three letters, type).
bool IsFront(const TagLib::ByteVector& body, bool pic) {
  if (pic) return body.size() > 4 && std::uint8_t(body[4]) == FrontCover;
  const int end = body.find('\0', 1);
  return end > 0 && unsigned(end) + 1 < body.size() && std::uint8_t(body[unsigned(end) + 1]) == FrontCover;
}

// The front cover's frame in [begin, end), else the first picture frame,
// of those no larger than the bound.
std::optional<Found> PictureFrame(TagSource& body, std::uint64_t begin, std::uint64_t end, unsigned version) {
  const unsigned headerBytes = TagLib::ID3v2::Frame::headerSize(version);
  const TagLib::ByteVector id = version == 2 ? "PIC" : "APIC";
  std::optional<Found> first;
  std::uint64_t at = begin;
  for (int frames = 0; frames < MaxFrames && at + headerBytes <= end; ++frames) {
    const TagLib::ByteVector head = body.read(at, std::size_t(std::min<std::uint64_t>(end - at, PeekBytes)));
    // A zero byte where a frame would start is the padding after the last.
    if (head.size() < headerBytes || head[0] == 0) break;
    const FrameHeader header(head, version);
    const std::uint64_t frameBytes = std::uint64_t(headerBytes) + header.frameSize();
    if (header.frameSize() == 0 || frameBytes > end - at) break;
    // A compressed picture could inflate to any size: passed over.
    if (header.frameID() == id && !header.compression() && header.frameSize() <= CoverBytesBound) {
      const Found found{at, frameBytes, IsFront(head.mid(headerBytes), version == 2)};
      if (found.front) return found;
      if (!first) first = found;
    }
    at += frameBytes;
  }
  return first;
}

// The frame as the only one of a tag with `head`'s version and flags.
std::optional<CoverPicture> ParseFrame(TagLib::ByteVector head, char flags, const TagLib::ByteVector& frame) {
  head[5] = flags;
  const TagLib::ByteVector size = TagLib::ID3v2::SynchData::fromUInt(frame.size());
  for (unsigned i = 0; i < 4; ++i) head[6 + i] = size[i];
  TagLib::ByteVector bytes = head + frame;
  TagLib::ByteVectorStream stream(bytes);
  MemoryFile file(&stream);
  const TagLib::ID3v2::Tag tag(&file, 0);
  for (const TagLib::ID3v2::Frame* each : tag.frameList("APIC"))
    if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(each))
      return Recognised(picture->picture());
  return std::nullopt;
}

std::optional<CoverPicture> Id3v2Cover(TagSource& source) {
  const TagLib::ByteVector head = source.read(0, Id3v2HeaderBytes);
  if (head.size() != Id3v2HeaderBytes || !head.startsWith(TagLib::ID3v2::Header::fileIdentifier())) return std::nullopt;
  const TagLib::ID3v2::Header header(head);
  const unsigned version = header.majorVersion();
  if (version < 2 || version > 4 || header.tagSize() == 0) return std::nullopt;
  // Version 2.2's compression flag: such a tag cannot be read.
  if (version == 2 && (head[5] & 0x40)) return std::nullopt;
  const std::uint64_t bodyEnd = std::min<std::uint64_t>(Id3v2HeaderBytes + header.tagSize(), source.size());
  // Kept in the one-frame tag: the version and unsynchronisation (2.4's is
  // per frame, but the flag still tells TagLib to decode them).
  char flags = char(head[5] & 0x80);

  // Before 2.4, unsynchronisation covers the whole tag: the frames are found
  // in the decoded bytes, of which the bound's worth is read.
  const bool decoded = header.unsynchronisation() && version <= 3;
  TagLib::ByteVector decodedBody;
  std::optional<MemoryTagSource> decodedSource;
  TagSource* body = &source;
  std::uint64_t begin = Id3v2HeaderBytes, end = bodyEnd;
  if (decoded) {
    const std::size_t length = std::size_t(std::min<std::uint64_t>(bodyEnd - begin, CoverBytesBound + PeekBytes));
    decodedBody = TagLib::ID3v2::SynchData::decode(source.read(begin, length));
    decodedSource.emplace(
        std::span(reinterpret_cast<const std::uint8_t*>(decodedBody.data()), std::size_t(decodedBody.size())));
    body = &*decodedSource;
    begin = 0;
    end = decodedBody.size();
    flags = 0;
  }
  if (header.extendedHeader()) {
    TagLib::ID3v2::ExtendedHeader extended;
    extended.setData(body->read(begin, 4));
    begin += extended.size() + (version == 3 ? 4 : 0);
  }
  const std::optional<Found> found = PictureFrame(*body, begin, end, version);
  if (!found) return std::nullopt;
  const TagLib::ByteVector frame = body->read(found->at, std::size_t(found->bytes));
  if (frame.size() != found->bytes) return std::nullopt;
  return ParseFrame(head, flags, frame);
}

// The metadata blocks after "fLaC" at `offset`: a header of four bytes (the
// last block's flag, the type, a 24-bit size) before each.
std::optional<CoverPicture> FlacCover(TagSource& source, std::uint64_t offset) {
  constexpr unsigned PictureBlock = 6;
  std::optional<Found> chosen;
  std::uint64_t at = offset + 4;
  for (int blocks = 0; blocks < MaxFlacBlocks; ++blocks) {
    const TagLib::ByteVector head = source.read(at, 8);
    if (head.size() < 4) break;
    const unsigned type = std::uint8_t(head[0]) & 0x7F;
    const std::uint64_t size = head.toUInt(1U, 3U, true);
    if (at + 4 + size > source.size()) break;
    if (type == PictureBlock && size <= CoverBytesBound && head.size() == 8) {
      const Found found{at + 4, size, head.toUInt(4U, true) == FrontCover};
      if (!chosen || (found.front && !chosen->front)) chosen = found;
      if (found.front) break;
    }
    if (std::uint8_t(head[0]) & 0x80) break;
    at += 4 + size;
  }
  if (!chosen) return std::nullopt;
  TagLib::FLAC::Picture picture;
  if (!picture.parse(source.read(chosen->at, std::size_t(chosen->bytes)))) return std::nullopt;
  return Recognised(picture.data());
}

std::optional<CoverPicture> ReadFrom(TagSource& source) {
  try {
    const ContainerStart start = IdentifyContainer(source);
    switch (start.kind) {
      case AudioContainer::Flac:
        if (auto picture = FlacCover(source, start.offset)) return picture;
        break;
      case AudioContainer::Mp4:
        return Recognised(Mp4CoverBytes(source, CoverBytesBound));
      default:
        break;
    }
    return Id3v2Cover(source);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<CoverPicture> RecognisedPicture(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const PictureKind& kind : PictureKinds)
    if (text.size() > kind.at + kind.magic.size() && text.substr(kind.at, kind.magic.size()) == kind.magic)
      return CoverPicture{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), kind.mimeType, kind.extension};
  return std::nullopt;
}

std::optional<CoverPicture> ReadCoverPicture(const std::string& path) {
  try {
    FileTagSource source(path);
    return ReadFrom(source);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<CoverPicture> ReadCoverPicture(std::span<const std::uint8_t> bytes) {
  MemoryTagSource source(bytes);
  return ReadFrom(source);
}

}  // namespace playback
