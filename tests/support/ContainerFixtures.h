// FLAC metadata blocks and MP4 atoms built byte by byte, so that a test
// states each block and item it puts in a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TagFixtures.h"

namespace fixtures::containers {

using fixtures::tags::BytesOf;

inline Bytes BigEndian(std::uint32_t value) {
  Bytes out;
  appendWord(out, value);
  return out;
}

// A FLAC metadata block: last flag and type, 24-bit size, body.
inline Bytes FlacBlock(int type, const Bytes& body, bool last, std::uint32_t statedSize = 0) {
  const std::uint32_t size = statedSize ? statedSize : std::uint32_t(body.size());
  return concat({Bytes{std::uint8_t((last ? 0x80 : 0) | type), std::uint8_t(size >> 16), std::uint8_t(size >> 8),
                       std::uint8_t(size)},
                 body});
}
inline constexpr int StreamInfo = 0, VorbisCommentBlock = 4, PictureBlock = 6;
inline Bytes FlacHead() { return concat({BytesOf("fLaC"), FlacBlock(StreamInfo, zeros(34), false)}); }

// An MP4 atom, or an ilst item holding one data atom per value (type 1:
// UTF-8 text).
inline Bytes Atom(std::string_view type, const Bytes& body, std::int64_t statedSize = -1) {
  return concat({BigEndian(statedSize >= 0 ? std::uint32_t(statedSize) : std::uint32_t(body.size() + 8)), BytesOf(type), body});
}
inline Bytes Item(std::string_view type, const std::vector<std::string>& values) {
  Bytes body;
  for (const std::string& value : values)
    body = concat({body, Atom("data", concat({BigEndian(1), BigEndian(0), BytesOf(value)}))});
  return Atom(type, body);
}
inline Bytes TrackItem(std::uint16_t track) {
  return Atom("trkn", Atom("data", concat({BigEndian(0), BigEndian(0), Bytes{0, 0, 0, std::uint8_t(track), 0, 9, 0, 0}})));
}
// An MP4 file of these ilst items (its audio left out: the tags do not need it).
Bytes Mp4(const Bytes& items) {
  const Bytes hdlr = Atom("hdlr", concat({zeros(8), BytesOf("mdirappl"), zeros(9)}));
  return concat({Atom("ftyp", BytesOf(std::string_view("M4A \0\0\0\0M4A mp42", 16))),
                 Atom("moov", Atom("udta", Atom("meta", concat({zeros(4), hdlr, Atom("ilst", items)})))),
                 Atom("mdat", zeros(64))});
}

}  // namespace fixtures::containers
