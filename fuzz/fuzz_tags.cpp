// Fuzzes the reading of an MP3's tags (ID3v1, ID3v2 of every version with
// its unsynchronisation, extended headers and footer, APEv2): the input is
// read from memory and, written as the file "song.mp3", from the file. Both
// must read alike, every text read must be valid UTF-8, and nothing may
// throw or fault whatever the sizes, flags and encodings claim.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "FileTags.h"
#include "FuzzSupport.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzsupport::PrivateDir dir;
  const std::string path = dir.file("song.mp3");
  fuzzsupport::writeFile(path, data, size);
  const playback::FileTags fromMemory = playback::ReadFileTags(std::span<const std::uint8_t>(data, size));
  const playback::FileTags fromFile = playback::ReadFileTags(path);
  if (!(fromMemory == fromFile)) fail("the file and its bytes in memory read differently");
  for (const playback::SongTags* tags : {&fromMemory.id3v1, &fromMemory.id3v2, &fromMemory.ape}) CheckTexts(*tags);
  return 0;
}
