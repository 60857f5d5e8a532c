// Fuzzes the analysis of arbitrary file bytes: the input becomes a file that
// TMPEGAudio loads, with no error handler. The first byte also steers extra
// work: bit 0 writes a tag to a copy and removes it again (the bytes before the
// tag must come through both unchanged), bit 1 sets a scan limit from the
// second byte, bit 2 expands every file macro against the result.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "MPEGAudio.h"
#include "Macros.h"

namespace {

using fuzzsupport::Bytes;
using fuzzsupport::fail;

const fuzzsupport::PrivateDir& dir() {
  static fuzzsupport::PrivateDir d;
  return d;
}

// Every macro that reads the file object, by its code, unaligned (the
// formatting of items is fuzz_expand's part).
const std::string& fileMacrosTemplate() {
  static const std::string templ = [] {
    std::string out;
    const auto& defs = MpegUnit::MacroDefinitions();
    for (std::int32_t i = 0; i < defs.Count(); ++i) {
      const auto& macro = defs.GetMacro(i);
      if (macro.Kind == MpegUnit::TMacroKind::mkFile || macro.Kind == MpegUnit::TMacroKind::mkTemplate)
        out += "%" + macro.Code + ",T%|";
    }
    return out;
  }();
  return templ;
}

// A text of up to `size` bytes taken from the input at `at`.
std::string textAt(const std::uint8_t* data, std::size_t size, std::size_t at, std::size_t length) {
  if (at >= size) return {};
  return std::string(reinterpret_cast<const char*>(data + at), std::min(length, size - at));
}

// The tag block WriteTag must produce for the given fields.
Bytes expectedTag(const MpegUnit::TMPEGAudio& a) {
  Bytes block(128, 0);
  auto put = [&](std::size_t pos, const std::string& text, std::size_t capacity) {
    if (text.size() > capacity) fail("a setter kept more than the field's capacity");
    std::memcpy(block.data() + pos, text.data(), text.size());
  };
  put(0, "TAG", 3);
  put(3, a.Title, 30);
  put(33, a.Artist, 30);
  put(63, a.Album, 30);
  put(93, a.Year, 4);
  put(97, a.Comment, 30);
  block[127] = a.GenreNr;
  block[126] = a.Track;
  return block;
}

void checkTagRoundTrip(const std::uint8_t* data, std::size_t size) {
  const std::string path = dir().file("copy.mp3");
  fuzzsupport::writeFile(path, data, size);
  const bool tagged = size > 128 && std::memcmp(data + size - 128, "TAG", 3) == 0;
  const Bytes audioPart(data, data + (tagged ? size - 128 : size));

  MpegUnit::TMPEGAudio a;
  a.OnError = nullptr;
  a.SetFileName(path);
  a.SetTitle(textAt(data, size, 1, 34));
  a.SetArtist(textAt(data, size, 35, 31));
  a.SetAlbum("Album \xE9");
  a.SetYear(textAt(data, size, 66, 5));
  a.SetComment(textAt(data, size, 71, 30));
  a.SetGenre(size > 2 ? data[2] : 255);
  a.SetTrack(size > 3 ? data[3] : 0);
  const Bytes block = expectedTag(a);

  if (a.WriteTag() != 0) fail("WriteTag failed on a writable file");
  Bytes written = fuzzsupport::readFile(path);
  Bytes want = audioPart;
  want.insert(want.end(), block.begin(), block.end());
  if (written != want) fail("WriteTag changed more than the tag, or wrote the wrong block");

  if (a.RemoveTag() != 0) fail("RemoveTag failed on a writable file");
  // A file of 128 bytes or less keeps what it holds.
  const Bytes& afterRemove = written.size() > 128 ? audioPart : written;
  if (fuzzsupport::readFile(path) != afterRemove) fail("RemoveTag did not leave the audio bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static unsigned pumps = 0;
  static const bool once = [] {
    MpegUnit::SetPumpMessages([] { ++pumps; });
    return true;
  }();
  (void)once;

  const std::string path = dir().file("input.mp3");
  fuzzsupport::writeFile(path, data, size);

  MpegUnit::TMPEGAudio a;
  a.OnError = nullptr;
  if (size > 1 && (data[0] & 2)) a.ScanLimit = std::int32_t(data[1]) * 64 - 512;
  a.DisplayTemplate = "%GAT% %DF% %BR%";
  a.SetFileName(path);

  if (size > 5 && a.Length != std::int32_t(size)) fail("Length is not the file's size");
  if (a.HasTag() && !(size > 128 && std::memcmp(data + size - 128, "TAG", 3) == 0))
    fail("a tag was read where the file holds none");
  if (a.IsValid() && a.FirstValidHeader >= std::int32_t(size)) fail("valid, but the first header lies past the end");

  volatile double sink = double(a.GetArtist().size() + a.GetTitle().size() + a.GenreText().size() +
                                a.ModeText().size() + a.LayerText().size() + a.ValidText("y", "n").size() +
                                a.FileNameShort().size());
  sink = sink + a.DurationTime() + a.FileDateTime();
  // The expansion costs more than the analysis: only for some inputs.
  if (size > 0 && (data[0] & 4)) sink = sink + double(a.ExpandTemplate(fileMacrosTemplate()).size());
  (void)sink;

  if (size > 0 && (data[0] & 1)) checkTagRoundTrip(data, size);
  return 0;
}
