// Fuzzes the macro engine: the input is a template, expanded by the program's
// registry against one of a few file objects (or none) and a list context.
//
// Input layout: byte 0 picks the file object (bits 0-1: none, or one of three
// objects) and whether bytes 1-4 give a list context (bit 2, little-endian;
// otherwise the context is 0); the rest is the template.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "MPEGAudio.h"
#include "Macros.h"

namespace {

// A tagged MPEG 1.0 Layer III file with Latin-1 letters in its tag.
MpegUnit::TMPEGAudio taggedFile() {
  MpegUnit::TMPEGAudio a;
  a.FileName = "/music/Some Band/Band - Song Title.mp3";
  a.TagID = "TAG";
  a.Title = "Caf\xE9 au lait";
  a.Artist = "Band";
  a.Album = "";
  a.Year = "2001";
  a.Comment = "comment with 30 characters ..";
  a.GenreNr = 17;
  a.Track = 7;
  a.Duration = 3725;
  a.Length = 1600;
  a.Version = 1;
  a.Layer = 3;
  a.SampleRate = 44100;
  a.BitRate = 128;
  a.Mode = 3;
  a.Copyright = true;
  a.ErrorProt = true;
  a.FrameSize = 417;
  a.FileDate = (std::int32_t(2001 - 1980) << 25) | (3 << 21) | (14 << 16) | (12 << 11) | (34 << 5) | 28;
  a.VolumeLabel = "MUSIC";
  return a;
}

// An untagged variable-bit-rate file at the ends of every range.
MpegUnit::TMPEGAudio extremeFile() {
  MpegUnit::TMPEGAudio a;
  a.Reset();
  a.FileName = "/x/Band - Mr. Big";
  a.Title = "Band - Mr. Big";
  a.GenreNr = 200;
  a.Duration = 65535;
  a.Length = INT32_MAX;
  a.Version = 3;
  a.Layer = 1;
  a.SampleRate = 8000;
  a.BitRate = -1;
  a.Mode = 1;
  a.FileDate = -1;  // no real date
  a.DefaultArtist = "";
  a.DefaultTitle = "";
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MpegUnit::TMPEGAudio tagged = taggedFile();
  static const MpegUnit::TMPEGAudio extreme = extremeFile();
  static const MpegUnit::TMPEGAudio blank;
  static const MpegUnit::TMPEGAudio* const objects[] = {nullptr, &tagged, &extreme, &blank};

  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  ++data;
  --size;
  std::int32_t listContext = 0;
  if ((selector & 4) && size >= 4) {
    std::uint32_t raw = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
                        std::uint32_t(data[3]) << 24;
    std::memcpy(&listContext, &raw, sizeof listContext);
    data += 4;
    size -= 4;
  }
  const std::string_view templ(reinterpret_cast<const char*>(data), size);
  const auto& defs = MpegUnit::MacroDefinitions();
  const std::string result = defs.Expand(templ, objects[selector & 3], listContext);

  // Text without a delimiter is copied unchanged.
  if (templ.find(defs.Delimiter) == std::string_view::npos && result != templ) {
    std::fprintf(stderr, "fuzz: text without items changed by Expand\n");
    std::abort();
  }
  return 0;
}
