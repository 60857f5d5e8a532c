#include "BoundedTags.h"

#include <taglib/apefooter.h>
#include <taglib/id3v2extendedheader.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>

#include <algorithm>
#include <span>

namespace playback {

namespace {

constexpr std::size_t Id3v2HeaderBytes = 10;  // a footer is as long
constexpr std::size_t Id3v1TagBytes = 128;
constexpr int MaxFrames = 4096;
// zlib inflates at most about a thousandfold: 4 KiB stay below 4 MiB.
constexpr unsigned MaxCompressedFrameBytes = 4096;
// The frame header parser looks this far past a frame's header: where the
// next frame would start, when a writer stored plain sizes in a version 2.4
// tag instead of syncsafe ones.
constexpr std::size_t FrameLookAhead = 4096;
constexpr unsigned MaxApeItems = 1024;

// Header flags.
constexpr char Unsynchronised = char(0x80);
constexpr char ExtendedOrCompressed = 0x40;  // 2.3 and 2.4: an extended header; 2.2: compression
constexpr char FooterPresent = 0x10;

// TagLib's parser of frame headers, which it keeps to its frame classes.
struct FrameAccess : TagLib::ID3v2::Frame {
  using TagLib::ID3v2::Frame::Header;
};
using FrameHeader = FrameAccess::Header;

// Where the first frame starts in the body from `begin`: after the extended
// header, whose size counts its own four bytes in version 2.4 and not in 2.3.
std::uint64_t FirstFrame(TagSource& body, std::uint64_t begin, const TagLib::ID3v2::Header& header) {
  if (!header.extendedHeader()) return begin;
  TagLib::ID3v2::ExtendedHeader extended;
  extended.setData(body.read(begin, 4));
  return begin + extended.size() + (header.majorVersion() == 3 ? 4 : 0);
}

// The frames from `begin` to `end`, as BoundedId3v2 tells.
TagLib::ByteVector KeptFrames(TagSource& body, std::uint64_t begin, std::uint64_t end, unsigned version) {
  const unsigned headerBytes = TagLib::ID3v2::Frame::headerSize(version);
  const std::uint64_t readBefore = body.bytesRead();
  TagLib::ByteVector kept;
  std::uint64_t at = begin;
  for (int frames = 0; frames < MaxFrames && at + headerBytes <= end; ++frames) {
    if (body.bytesRead() - readBefore >= TagReadBound) break;
    const TagLib::ByteVector head = body.read(at, std::size_t(std::min<std::uint64_t>(end - at, FrameLookAhead)));
    // A zero byte where a frame would start is the padding after the last.
    if (head.size() < headerBytes || head[0] == 0) break;
    const FrameHeader header(head, version);
    const std::uint64_t frameBytes = std::uint64_t(headerBytes) + header.frameSize();
    // A frame that runs past the tag is damaged, and so is all after it.
    if (header.frameSize() == 0 || frameBytes > end - at) break;
    const bool inflatesTooFar = header.compression() && header.frameSize() > MaxCompressedFrameBytes;
    if (!inflatesTooFar && Id3v2HeaderBytes + kept.size() + frameBytes <= TagBytesBound) {
      const TagLib::ByteVector frame = body.read(at, std::size_t(frameBytes));
      if (frame.size() != frameBytes) break;
      kept.append(frame);
    }
    at += frameBytes;
  }
  return kept;
}

}  // namespace

TagLib::ByteVector BoundedId3v2(TagSource& source, std::uint64_t offset) {
  TagLib::ByteVector head = source.read(offset, Id3v2HeaderBytes);
  if (head.size() != Id3v2HeaderBytes || !head.startsWith(TagLib::ID3v2::Header::fileIdentifier())) return {};
  // A size that is not syncsafe leaves TagLib's header at size 0: no tag.
  const TagLib::ID3v2::Header header(head);
  const unsigned version = header.majorVersion();
  if (version < 2 || version > 4 || header.tagSize() == 0) return {};
  // Version 2.2 defines no compression: such a tag cannot be read.
  if (version == 2 && (head[5] & ExtendedOrCompressed)) return {};

  const std::uint64_t bodyBegin = offset + Id3v2HeaderBytes;
  const std::uint64_t bodyEnd = std::min(bodyBegin + header.tagSize(), source.size());
  if (bodyEnd <= bodyBegin) return {};
  TagLib::ByteVector frames;
  // Before 2.4, unsynchronisation covers the whole tag, frame sizes
  // included: the frames are found in the decoded bytes.
  const bool decoded = header.unsynchronisation() && version <= 3;
  if (decoded) {
    const std::size_t length = std::size_t(std::min<std::uint64_t>(bodyEnd - bodyBegin, TagBytesBound));
    const TagLib::ByteVector body = TagLib::ID3v2::SynchData::decode(source.read(bodyBegin, length));
    MemoryTagSource bodySource(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), std::size_t(body.size())));
    frames = KeptFrames(bodySource, FirstFrame(bodySource, 0, header), body.size(), version);
  } else {
    frames = KeptFrames(source, FirstFrame(source, bodyBegin, header), bodyEnd, version);
  }
  if (frames.isEmpty()) return {};

  char flags = char(head[5] & ~(ExtendedOrCompressed | FooterPresent));
  if (decoded) flags = char(flags & ~Unsynchronised);
  head[5] = flags;
  const TagLib::ByteVector size = TagLib::ID3v2::SynchData::fromUInt(frames.size());
  for (unsigned i = 0; i < 4; ++i) head[6 + i] = size[i];
  head.append(frames);
  return head;
}

std::optional<std::uint64_t> AppendedId3v2(TagSource& source, std::uint64_t end) {
  if (end < 2 * Id3v2HeaderBytes) return std::nullopt;
  TagLib::ByteVector footer = source.read(end - Id3v2HeaderBytes, Id3v2HeaderBytes);
  if (footer.size() != Id3v2HeaderBytes || !footer.startsWith("3DI")) return std::nullopt;
  // The footer repeats the header, but for "3DI" in place of "ID3".
  footer[0] = 'I';
  footer[1] = 'D';
  footer[2] = '3';
  const TagLib::ID3v2::Header header(footer);
  const std::uint64_t whole = std::uint64_t(header.tagSize()) + 2 * Id3v2HeaderBytes;
  if (header.tagSize() == 0 || whole > end) return std::nullopt;
  const std::uint64_t start = end - whole;
  if (!source.read(start, Id3v2HeaderBytes).startsWith(TagLib::ID3v2::Header::fileIdentifier())) return std::nullopt;
  return start;
}

TagLib::ByteVector BoundedApe(TagSource& source, std::uint64_t end) {
  const unsigned footerBytes = TagLib::APE::Footer::size();
  if (end < footerBytes) return {};
  const TagLib::ByteVector raw = source.read(end - footerBytes, footerBytes);
  if (raw.size() != footerBytes || !raw.startsWith("APETAGEX")) return {};
  TagLib::APE::Footer footer(raw);
  // The size counts the items and the footer, not a header before them.
  if (footer.tagSize() <= footerBytes || footer.tagSize() > end) return {};
  const std::uint64_t itemBytes = footer.tagSize() - footerBytes;
  const std::size_t kept = std::size_t(std::min<std::uint64_t>(itemBytes, TagBytesBound - footerBytes));
  TagLib::ByteVector tag = source.read(end - footer.tagSize(), kept);
  if (tag.isEmpty()) return {};
  // TagLib walks as many items as the footer counts.
  footer.setTagSize(tag.size() + footerBytes);
  footer.setItemCount(std::min(footer.itemCount(), MaxApeItems));
  tag.append(footer.renderFooter());
  return tag;
}

TagLib::ByteVector Id3v1Bytes(TagSource& source) {
  if (source.size() <= Id3v1TagBytes) return {};
  TagLib::ByteVector tag = source.read(source.size() - Id3v1TagBytes, Id3v1TagBytes);
  if (tag.size() != Id3v1TagBytes || !tag.startsWith("TAG")) return {};
  return tag;
}

}  // namespace playback
