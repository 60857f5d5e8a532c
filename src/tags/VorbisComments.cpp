#include "VorbisComments.h"

#include <taglib/xiphcomment.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "BoundedTags.h"
#include "TagText.h"

namespace playback {

namespace {

constexpr unsigned FlacBlockHeaderBytes = 4;
constexpr int FlacVorbisCommentBlock = 4;
constexpr int FlacInvalidBlock = 127;
constexpr int MaxFlacBlocks = 1024;

constexpr unsigned OggPageHeaderBytes = 27;
constexpr int MaxOggPages = 4096;

SongTags FromComment(const TagLib::ByteVector& comment) {
  if (comment.isEmpty()) return {};
  const TagLib::Ogg::XiphComment tag(comment);
  return FromTag(tag);
}

// The first `count` packets of the first logical stream, each cut at
// TagBytesBound; fewer when the pages end, are damaged, or a packet reaches
// the bound (what follows it is not needed).
std::vector<TagLib::ByteVector> FirstPackets(TagSource& source, std::size_t count) {
  std::vector<TagLib::ByteVector> packets;
  TagLib::ByteVector packet;
  std::uint64_t at = 0;
  unsigned serial = 0;
  for (int pages = 0; pages < MaxOggPages && packets.size() < count; ++pages) {
    const TagLib::ByteVector head = source.read(at, OggPageHeaderBytes);
    if (head.size() != OggPageHeaderBytes || !head.startsWith("OggS") || head[4] != 0) break;
    const unsigned pageSerial = head.toUInt(14, false);
    if (pages == 0) serial = pageSerial;
    const unsigned segments = static_cast<unsigned char>(head[26]);
    const TagLib::ByteVector table = source.read(at + OggPageHeaderBytes, segments);
    if (table.size() != segments) break;
    std::uint64_t data = at + OggPageHeaderBytes + segments;
    for (unsigned i = 0; i < segments; ++i) {
      const unsigned lacing = static_cast<unsigned char>(table[i]);
      if (pageSerial == serial && packets.size() < count) {
        const std::size_t room = TagBytesBound - std::min<std::size_t>(packet.size(), TagBytesBound);
        if (room > 0 && lacing > 0) {
          const TagLib::ByteVector bytes = source.read(data, std::min<std::size_t>(room, lacing));
          if (bytes.size() != std::min<std::size_t>(room, lacing)) return packets;
          packet.append(bytes);
        }
        // A lacing value below 255 ends the packet.
        if (lacing < 255) {
          packets.push_back(packet);
          packet.clear();
        }
      }
      data += lacing;
    }
    if (packet.size() >= TagBytesBound) {
      packets.push_back(packet);
      break;
    }
    at = data;
  }
  return packets;
}

}  // namespace

SongTags FlacComment(TagSource& source, std::uint64_t start) {
  try {
    std::uint64_t at = start + 4;
    for (int blocks = 0; blocks < MaxFlacBlocks; ++blocks) {
      const TagLib::ByteVector head = source.read(at, FlacBlockHeaderBytes);
      if (head.size() != FlacBlockHeaderBytes) break;
      const bool last = (head[0] & 0x80) != 0;
      const int type = head[0] & 0x7F;
      const std::uint64_t length = head.toUInt(1, 3, true);
      if (type == FlacInvalidBlock) break;
      at += FlacBlockHeaderBytes;
      if (type == FlacVorbisCommentBlock)
        return FromComment(source.read(at, std::size_t(std::min<std::uint64_t>(length, TagBytesBound))));
      if (last) break;
      at += length;
    }
  } catch (...) {
  }
  return {};
}

SongTags OggComment(TagSource& source, AudioContainer kind) {
  try {
    const std::vector<TagLib::ByteVector> packets = FirstPackets(source, 2);
    if (packets.size() < 2) return {};
    const TagLib::ByteVector& packet = packets[1];
    // What comes before the comment in the second packet.
    switch (kind) {
      case AudioContainer::OggVorbis:
        if (packet.startsWith(TagLib::ByteVector("\x03vorbis", 7))) return FromComment(packet.mid(7));
        break;
      case AudioContainer::OggOpus:
        if (packet.startsWith("OpusTags")) return FromComment(packet.mid(8));
        break;
      case AudioContainer::OggFlac:
        // A metadata block header: the mapping puts the comment first.
        if (packet.size() > FlacBlockHeaderBytes && (packet[0] & 0x7F) == FlacVorbisCommentBlock)
          return FromComment(packet.mid(FlacBlockHeaderBytes));
        break;
      default:
        break;
    }
  } catch (...) {
  }
  return {};
}

}  // namespace playback
