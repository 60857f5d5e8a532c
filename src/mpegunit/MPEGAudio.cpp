#include "MPEGAudio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "BufferedReader.h"
#include "FileFacts.h"
#include "FrameHeader.h"
#include "Genres.h"
#include "Macros.h"
#include "Text.h"

namespace MpegUnit {

namespace {

std::function<std::uint16_t(const std::string&)>& OpenErrorPrompt() {
  static std::function<std::uint16_t(const std::string&)> prompt;
  return prompt;
}

std::function<void()>& PumpHook() {
  static std::function<void()> pump;
  return pump;
}

std::string Cut(std::string_view text, std::size_t capacity) { return std::string(text.substr(0, capacity)); }

std::uint32_t BigEndian(const std::uint8_t* b) {
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

// Longest stretch the header search skips between two calls of PumpMessages.
constexpr std::int64_t MaxSkip = 64 * 1024;

// Where the audio starts when the file begins with an ID3v2 tag: its 10-byte
// header holds "ID3", version, revision, flags and a syncsafe size of the
// body; a footer of 10 more bytes follows when flag 0x10 is set. Picture data
// in such a tag can hold false frame pairs, so the search starts after it.
// A header that cannot be one, or a tag that would run past the end of the
// file, is ignored.
std::int64_t Id3v2End(BufferedReader& reader) {
  std::uint8_t h[10];
  if (reader.size() < 10) return 0;
  reader.seek(0);
  if (!reader.read(h, sizeof h)) return 0;
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF) return 0;
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;
  const std::int64_t body = (std::int64_t(h[6]) << 21) | (std::int64_t(h[7]) << 14) | (std::int64_t(h[8]) << 7) | h[9];
  const std::int64_t end = 10 + body + ((h[5] & 0x10) ? 10 : 0);
  return end <= reader.size() ? end : 0;
}

// Byte offset of the Xing block from the frame header: after the side
// information, which is shorter for MPEG 2 and for one channel.
std::int64_t XingOffset(std::uint8_t version, std::uint8_t mode) {
  if (version == 1) return mode == 3 ? 21 : 36;
  return mode == 3 ? 13 : 21;
}

}  // namespace

std::uint16_t ShowOpenError(TMPEGAudio& audio) {
  const auto& prompt = OpenErrorPrompt();
  return prompt ? prompt(audio.FileName) : std::uint16_t{mrCancel};
}

void SetOpenErrorPrompt(std::function<std::uint16_t(const std::string&)> prompt) {
  OpenErrorPrompt() = std::move(prompt);
}

void PumpMessages() {
  if (const auto& pump = PumpHook()) pump();
}

void SetPumpMessages(std::function<void()> pump) { PumpHook() = std::move(pump); }

InOutError::InOutError(const std::string& fileName, int errorCode, const std::string& what)
    : std::runtime_error(what + " " + fileName + ": " + std::strerror(errorCode)),
      fileName_(fileName),
      errorCode_(errorCode) {}

TMPEGAudio::TMPEGAudio() = default;

void TMPEGAudio::SetFileName(std::string_view name) {
  FileName = std::string(name);
  if (AutoLoad) Load();
}

void TMPEGAudio::Reset() {
  TagID = "BAD";
  Title = NoTagText;
  Artist = NoTagText;
  Album = NoTagText;
  Year = "    ";
  Comment = NoTagText;
  GenreNr = 255;
  Track = 0;
  Duration = 0;
  Length = 0;
  Version = 0;
  Layer = 0;
  SampleRate = 0;
  BitRate = 0;
  Mode = 0;
  Copyright = false;
  Original = false;
  ErrorProt = false;
  Padding = 0;
  FrameSize = 0;
  FileName.clear();
  FileDate = 0;
  VolumeLabel.clear();
  RefreshDisplayText();
}

// A rejected candidate leaves only header facts behind: the file facts and
// the tag part are not touched by the search.
void TMPEGAudio::ClearHeaderFacts() {
  Duration = 0;
  Version = 0;
  Layer = 0;
  SampleRate = 0;
  BitRate = 0;
  Mode = 0;
  Copyright = false;
  Original = false;
  ErrorProt = false;
  Padding = 0;
  FrameSize = 0;
}

std::int32_t TMPEGAudio::Load() {
  const std::string given = FileName;
  Reset();
  FileName = ExpandFileName(given);
  for (;;) {
    std::int32_t code = Attempt(given);
    if (code != 0 && OnError) {
      code = OnError(*this);
      if (code == mrRetry) continue;
    }
    return code;
  }
}

std::int32_t TMPEGAudio::Attempt(const std::string& givenName) {
  if (!FileExists(FileName)) {
    Title = Cut(Utf8ToLatin1("[not found: " + std::string(LastComponent(givenName)) + "]"), 30);
    return -1;
  }
  FirstValidHeader = 0;
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  BufferedReader reader(fd, st.st_size);
  const std::int64_t size = st.st_size;
  if (size <= 5) return reader.close() ? 0 : -1;

  FileDate = DosStampFromUnixTime(st.st_mtime);
  VolumeLabel = Cut(GetVolumeLabel(st.st_dev), 20);
  Length = static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));

  // Header search: slide over the file until two consecutive frames decode.
  std::uint8_t b[4];
  reader.seek(Id3v2End(reader));
  bool found = false;
  for (;;) {
    if (!reader.read(b, 4)) return -1;
    std::uint32_t word = BigEndian(b);
    while (!DecodeHeader(word, *this)) {
      const std::int64_t pos = reader.position();
      if (pos >= size || (ScanLimit > 0 && pos > ScanLimit)) break;
      // Only a word that starts with the sync bits can decode, so jump to the
      // next one instead of shifting one byte at a time; the words passed
      // over would all be rejected.
      std::int64_t last = std::min(size, pos + MaxSkip);
      if (ScanLimit > 0) last = std::min<std::int64_t>(last, std::int64_t{ScanLimit} + 1);
      std::int64_t top = 0;
      if (!reader.findSync(pos - 3, last - 3, top)) return -1;
      const std::int64_t next = top < last - 3 ? top + 4 : last;
      reader.seek(next - 4);
      if (!reader.read(b, 4)) return -1;
      word = BigEndian(b);
      if (next / 300 != pos / 300) PumpMessages();
    }

    FirstValidHeader = static_cast<std::int32_t>(reader.position() - 4);
    const std::int64_t room = size - FirstValidHeader - FrameSize + (ErrorProt ? 0 : 2);
    if (IsValid() && room > 0) {
      reader.seek(std::int64_t{FirstValidHeader} + FrameSize);
      if (!reader.read(b, 4)) return -1;
      if (DecodeHeader(BigEndian(b), *this)) {
        found = true;
        break;
      }
      ClearHeaderFacts();
      reader.seek(std::int64_t{FirstValidHeader} + 1);
    } else {
      ClearHeaderFacts();
      FirstValidHeader = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{Length} + 1, INT32_MAX));
    }
    if (reader.atEnd() || (ScanLimit > 0 && reader.position() > ScanLimit)) break;
  }

  if (found) {
    // Xing check: a variable-bit-rate file names its frame count in a block
    // inside the first frame.
    reader.seek(FirstValidHeader + XingOffset(Version, Mode));
    if (!reader.read(b, 4)) return -1;
    if (std::memcmp(b, "Xing", 4) == 0) {
      BitRate = -1;
      std::uint8_t block[116];
      if (!reader.read(block, sizeof block)) return -1;
      const std::uint32_t flags = BigEndian(block);
      const std::uint32_t frames = (flags & 1) ? BigEndian(block + 4) : 0;
      // samples ÷ rate to the nearest second, halves to even, in whole numbers
      // so that an exact half stays exact.
      const std::int64_t samples = std::int64_t{SamplesPerFrame(Version, Layer)} * frames;
      std::int64_t seconds = samples / SampleRate;
      const std::int64_t twice = 2 * (samples % SampleRate);
      if (twice > SampleRate || (twice == SampleRate && seconds % 2 == 1)) ++seconds;
      Duration = static_cast<std::uint16_t>(std::min<std::int64_t>(seconds, 65535));
      if (frames == 0) return -1;
      FrameSize = static_cast<std::uint16_t>(std::min<std::int64_t>(Length / frames, 65535));
    }
    // Tag step: an ID3v1 tag is the last 128 bytes.
    if (size > 128) {
      std::uint8_t tag[128];
      reader.seek(size - 128);
      if (!reader.read(tag, sizeof tag)) return -1;
      const auto text = [&](int from, int count) {
        return TrimTagText(std::string_view(reinterpret_cast<const char*>(tag) + from, std::size_t(count)));
      };
      if (std::memcmp(tag, "TAG", 3) != 0) {
        Title = Cut(Utf8ToLatin1(LastComponent(FileName)), 30);
      } else {
        TagID = text(0, 3);
        Title = text(3, 30);
        Artist = text(33, 30);
        Album = text(63, 30);
        Year.assign(reinterpret_cast<const char*>(tag) + 93, 4);
        Comment = text(97, 30);
        Track = tag[126];
        GenreNr = tag[127];
      }
    }
  }
  if (!reader.close()) return -1;
  RefreshDisplayText();
  return found ? 0 : -1;
}

void TMPEGAudio::RefreshDisplayText() {
  if (DisplayTemplate.empty()) {
    DisplayText.clear();
  } else {
    DisplayText = ExpandTemplate(DisplayTemplate);
  }
}

bool TMPEGAudio::IsValid() const {
  return Length > 5 && Version > 0 && Layer > 0 && FileDate != 0 && BitRate != 0 && BitRate >= -1 && SampleRate > 0;
}

bool TMPEGAudio::HasTag() const { return TagID == "TAG"; }

std::string TMPEGAudio::GetArtist() const {
  return HasTag() || DefaultArtist.empty() ? Artist : Cut(DefaultArtist, 30);
}

std::string TMPEGAudio::GetTitle() const { return HasTag() || DefaultTitle.empty() ? Title : Cut(DefaultTitle, 30); }

std::string TMPEGAudio::GenreText() const {
  return GenreNr < GenreNames.size() ? std::string(GenreNames[GenreNr]) : std::string("Unknown");
}

std::string TMPEGAudio::ModeText() const { return std::string(ModeTexts[Mode & 3]); }

std::string TMPEGAudio::LayerText() const { return std::string(LayerTexts[Layer & 3]); }

std::string TMPEGAudio::CopyrightText(std::string_view yes, std::string_view no) const {
  return ChooseText(Copyright, yes, no);
}

std::string TMPEGAudio::OriginalText(std::string_view yes, std::string_view no) const {
  return ChooseText(Original, yes, no);
}

std::string TMPEGAudio::ErrorProtText(std::string_view yes, std::string_view no) const {
  return ChooseText(ErrorProt, yes, no);
}

std::string TMPEGAudio::ValidText(std::string_view yes, std::string_view no) const {
  return ChooseText(IsValid(), yes, no);
}

TDateTime TMPEGAudio::DurationTime() const { return SecondsToTime(Duration); }

TDateTime TMPEGAudio::FileDateTime() const { return DosStampToDateTime(FileDate).value_or(0.0); }

std::string TMPEGAudio::FileNameShort() const { return std::string(ShortNameRefusal); }

std::string TMPEGAudio::ExpandTemplate(std::string_view templ) const {
  return MacroDefinitions().Expand(templ, this, 0);
}

}  // namespace MpegUnit
