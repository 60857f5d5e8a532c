// ID3v2 and APEv2 tags built byte by byte, so that a test states each field
// it puts in a file: frames of every version, text encodings,
// unsynchronisation, footers; APE items with their header and footer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MpegFixtures.h"

namespace fixtures::tags {

// The encoding byte that starts a text frame.
enum Encoding : std::uint8_t { Latin1 = 0, Utf16WithBom = 1, Utf16BE = 2, Utf8 = 3 };

inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// UTF-16 code units, big- or little-endian, after a byte order mark when
// asked.
inline Bytes Utf16(std::u16string_view text, bool bigEndian, bool byteOrderMark) {
  Bytes out;
  auto put = [&](char16_t unit) {
    const std::uint8_t high = std::uint8_t(unit >> 8), low = std::uint8_t(unit);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  };
  if (byteOrderMark) put(u'\uFEFF');
  for (char16_t unit : text) put(unit);
  return out;
}

// A text frame's body: the encoding byte, then the values (already in that
// encoding), each after the first behind a NUL of the encoding.
inline Bytes TextBody(Encoding encoding, const std::vector<Bytes>& values) {
  const bool wide = encoding == Utf16WithBom || encoding == Utf16BE;
  Bytes out;
  out.push_back(encoding);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.resize(out.size() + (wide ? 2 : 1), 0);
    for (std::uint8_t byte : values[i]) out.push_back(byte);
  }
  return out;
}
inline Bytes Text(Encoding encoding, std::string_view text) { return TextBody(encoding, {BytesOf(text)}); }

// One frame: its ID (three letters in 2.2, four later), its size (three
// bytes in 2.2, four plain bytes in 2.3, four syncsafe ones in 2.4, or
// `statedSize` when given), two flag bytes after 2.2, then the body.
inline Bytes Frame(int version, std::string_view id, const Bytes& body, std::uint16_t flags = 0,
                   std::int64_t statedSize = -1) {
  const std::uint32_t size = statedSize >= 0 ? std::uint32_t(statedSize) : std::uint32_t(body.size());
  Bytes out = BytesOf(id);
  if (version == 2) {
    out.insert(out.end(), {std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)});
  } else {
    if (version == 4) {
      const auto safe = syncsafe(size);
      out.insert(out.end(), safe.begin(), safe.end());
    } else {
      appendWord(out, size);
    }
    out.insert(out.end(), {std::uint8_t(flags >> 8), std::uint8_t(flags)});
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A tag: its header ("ID3", version, revision 0, flags, the syncsafe size of
// what follows), then `body` (frames, padding).
inline Bytes Tag(int version, const Bytes& body, std::uint8_t flags = 0) {
  return id3v2Raw(std::uint8_t(version), 0, flags, syncsafe(std::uint32_t(body.size())), body);
}

// A version 2.4 tag with a footer: the header again after the body, with
// "3DI" in place of "ID3" (how a tag appended to a file is found).
inline Bytes TagWithFooter(const Bytes& body) {
  Bytes tag = Tag(4, body, 0x10);
  Bytes footer(tag.begin(), tag.begin() + 10);
  footer[0] = '3';
  footer[1] = 'D';
  footer[2] = 'I';
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

// Unsynchronisation: a zero byte after every 0xFF that a byte of 0xE0 or
// more, or a zero byte, follows, and after a last 0xFF.
inline Bytes Unsynchronise(const Bytes& bytes) {
  Bytes out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == 0xFF && (i + 1 == bytes.size() || bytes[i + 1] >= 0xE0 || bytes[i + 1] == 0)) out.push_back(0);
  }
  return out;
}

inline void appendLittleEndian(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// An APEv2 tag of UTF-8 text items: a header, the items (value size, flags,
// key, NUL, value) and a footer; header and footer count the items and the
// size of items and footer.
inline Bytes ApeTag(const std::vector<std::pair<std::string, std::string>>& items) {
  Bytes body;
  for (const auto& [key, value] : items) {
    appendLittleEndian(body, std::uint32_t(value.size()));
    appendLittleEndian(body, 0);
    body.insert(body.end(), key.begin(), key.end());
    body.push_back(0);
    body.insert(body.end(), value.begin(), value.end());
  }
  constexpr std::uint32_t HasHeader = 1u << 31, IsHeader = 1u << 29;
  auto headerOrFooter = [&](std::uint32_t flags) {
    Bytes out = BytesOf("APETAGEX");
    appendLittleEndian(out, 2000);
    appendLittleEndian(out, std::uint32_t(body.size() + 32));
    appendLittleEndian(out, std::uint32_t(items.size()));
    appendLittleEndian(out, flags);
    out.insert(out.end(), 8, 0);
    return out;
  };
  return concat({headerOrFooter(HasHeader | IsHeader), body, headerOrFooter(HasHeader)});
}

// A few frames of MPEG audio (zeroed payload) for the analysis to find.
inline Bytes Audio() { return frames(Mpeg1Layer3(), 417, 8); }

}  // namespace fixtures::tags
