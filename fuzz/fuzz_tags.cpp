// Fuzzes the reading of an MP3's tags (ID3v1, ID3v2 of every version with
// its unsynchronisation, extended headers and footer, APEv2): the input is
// read from memory and, written as the file "song.mp3", from the file. Then
// the reading of every other kind's tags: the first byte picks a kind, whose
// magic number goes in front of the rest, read from memory and from the file
// "song.flac". Both must read alike, every text read must be valid UTF-8,
// and nothing may throw or fault whatever the sizes, flags and encodings
// claim.
#include <array>
#include <cstdint>
#include <vector>
#include <span>
#include <string>
#include <string_view>

#include "FileTags.h"
#include "FuzzSupport.h"
#include "SongTagReader.h"

namespace {

using fuzzsupport::fail;

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

void CheckTexts(const playback::SongTags& tags) {
  if (!ValidUtf8(tags.title) || !ValidUtf8(tags.album)) fail("a title or album that is no UTF-8");
  for (const std::string& artist : tags.artists)
    if (!ValidUtf8(artist)) fail("an artist that is no UTF-8");
}

// What each kind of file starts with (Ogg and ASF as a whole page or
// header object are left to the input).
const std::array<std::string_view, 10> Magics{
    "fLaC",
    std::string_view("RIFF\0\0\0\0WAVE", 12),
    std::string_view("FORM\0\0\0\0AIFF", 12),
    std::string_view("\0\0\0\x18" "ftyp", 8),
    std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16),
    "OggS",
    "MAC ",
    "wvpk",
    "MPCK",
    "TTA1",
};

void FuzzOtherKinds(const fuzzsupport::PrivateDir& dir, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::string_view magic = Magics[data[0] % Magics.size()];
  std::vector<std::uint8_t> bytes(magic.begin(), magic.end());
  bytes.insert(bytes.end(), data + 1, data + size);
  const std::string path = dir.file("song.flac");
  fuzzsupport::writeFile(path, bytes.data(), bytes.size());
  const playback::SongTags fromMemory = playback::ReadSongTags(bytes);
  if (!(fromMemory == playback::ReadSongTags(path))) fail("the file and its bytes in memory read differently");
  CheckTexts(fromMemory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzsupport::PrivateDir dir;
  const std::string path = dir.file("song.mp3");
  fuzzsupport::writeFile(path, data, size);
  const playback::FileTags fromMemory = playback::ReadFileTags(std::span<const std::uint8_t>(data, size));
  const playback::FileTags fromFile = playback::ReadFileTags(path);
  if (!(fromMemory == fromFile)) fail("the file and its bytes in memory read differently");
  for (const playback::SongTags* tags : {&fromMemory.id3v1, &fromMemory.id3v2, &fromMemory.ape}) CheckTexts(*tags);
  FuzzOtherKinds(dir, data, size);
  return 0;
}
