// The picture of a song's cover that its file carries: an ID3v2 tag's
// attached picture (APIC, or PIC in version 2.2) in front of any file, a
// FLAC file's PICTURE block, an MP4 file's covr item. Where the file marks
// one as the front cover, that one; else its first picture. The kind of
// picture is told by its first bytes, never by what the file claims: JPEG,
// PNG, GIF, WebP or BMP; any other bytes are no picture.
//
// Bound: frames, blocks and atoms are walked by their headers; only the one
// picture taken is read, and a picture of more than CoverBytesBound is
// passed over unread. Nothing throws; a damaged file gives what could be
// read before the damage, or nothing. Ogg's pictures (in its Vorbis
// comment) and APE's cover items are not read. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace playback {

inline constexpr std::size_t CoverBytesBound = std::size_t(16) << 20;

struct CoverPicture {
  std::vector<std::uint8_t> bytes;
  std::string mimeType;   // "image/jpeg", ...
  std::string extension;  // "jpg", ...: for a file that holds the picture
  bool operator==(const CoverPicture&) const = default;
};

std::optional<CoverPicture> ReadCoverPicture(const std::string& path);
std::optional<CoverPicture> ReadCoverPicture(std::span<const std::uint8_t> bytes);

// The picture in `bytes`, when their first bytes say which kind it is.
std::optional<CoverPicture> RecognisedPicture(std::span<const std::uint8_t> bytes);

}  // namespace playback
