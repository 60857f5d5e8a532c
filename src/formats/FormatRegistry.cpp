#include "FormatRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "ModuleLibrary.h"
#include "Names.h"

namespace formats {
namespace {

// The modules' row comes first: its extensions are asked for at run time,
// and the others' are left out of them.
constexpr Format Rows[] = {
#define KORVALEN_FORMAT(name, extensions, mimeTypes, decoder, tags, package) \
  Format{name, extensions, mimeTypes, DecoderFamily::decoder, TagReading::tags, package},
#include "Formats.def"
#undef KORVALEN_FORMAT
};

// What the modules' row holds when the module library cannot be asked: the
// formats every version of it reads.
constexpr std::string_view FallbackModuleExtensions = "mod xm s3m it mtm mo3 mptm 669 stm ult far med";

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    if (end > 0) words.emplace_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return words;
}

bool IsModuleRow(const Format& format) { return &format == &Rows[0]; }

// Each row's own extensions, split once.
const std::vector<std::vector<std::string>>& RowExtensions() {
  static const std::vector<std::vector<std::string>> split = [] {
    std::vector<std::vector<std::string>> rows;
    for (const Format& row : Rows) rows.push_back(Words(row.extensions));
    return rows;
  }();
  return split;
}

// The modules' extensions, less those another row holds (the module
// library reads packages and some stream containers too, but those rows
// play them their own way). Asked once.
const std::vector<std::string>& ModuleExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all = ModuleLibraryExtensions().value_or(Words(FallbackModuleExtensions));
    for (const std::vector<std::string>& others : RowExtensions())
      std::erase_if(all, [&](const std::string& e) { return std::find(others.begin(), others.end(), e) != others.end(); });
    return all;
  }();
  return extensions;
}

const Format* RowNamed(std::string_view name) {
  for (const Format& row : Rows)
    if (row.name == name) return &row;
  return nullptr;
}

bool At(std::span<const std::uint8_t> head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && std::memcmp(head.data() + offset, bytes.data(), bytes.size()) == 0;
}

// The stream containers by their signatures.
const Format* ContainerOf(std::span<const std::uint8_t> head) {
  using namespace std::string_view_literals;
  if ((At(head, 0, "RIFF") || At(head, 0, "RF64")) && At(head, 8, "WAVE")) return RowNamed("WAV");
  if (At(head, 0, "riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00"sv)) return RowNamed("Wave64");
  if (At(head, 0, "FORM") && (At(head, 8, "AIFF") || At(head, 8, "AIFC"))) return RowNamed("AIFF");
  if (At(head, 0, "caff")) return RowNamed("CAF");
  if (At(head, 0, "fLaC")) return RowNamed("FLAC");
  if (At(head, 0, "OggS")) {
    // The first page's packet is the codec's identification header.
    if (At(head, 28, "\x01vorbis")) return RowNamed("Ogg Vorbis");
    if (At(head, 28, "OpusHead")) return RowNamed("Opus");
    return nullptr;
  }
  if (At(head, 4, "ftyp")) return RowNamed("MPEG-4 audio");
  if (At(head, 0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv)) return RowNamed("Windows Media audio");
  if (At(head, 0, "MAC ")) return RowNamed("Monkey's Audio");
  if (At(head, 0, "wvpk")) return RowNamed("WavPack");
  if (At(head, 0, "MPCK") || At(head, 0, "MP+")) return RowNamed("Musepack");
  if (At(head, 0, "TTA1")) return RowNamed("TTA");
  if (At(head, 0, "ID3")) return RowNamed("MP3");
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) {
    // Layer bits 00 is AAC in an ADTS stream; the others are MPEG audio.
    return (head[1] & 0x06) == 0 ? RowNamed("MPEG-4 audio") : RowNamed("MP3");
  }
  return nullptr;
}

}  // namespace

std::span<const Format> Formats() { return Rows; }

const Format& ModuleFormat() { return Rows[0]; }

std::vector<std::string> ExtensionsOf(const Format& format) {
  return IsModuleRow(format) ? ModuleExtensions() : RowExtensions()[static_cast<std::size_t>(&format - Rows)];
}

std::vector<std::string> AllExtensions() {
  std::vector<std::string> all;
  for (const Format& row : Rows)
    for (std::string& extension : ExtensionsOf(row)) all.push_back(std::move(extension));
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  return all;
}

std::vector<std::string> AllMimeTypes() {
  std::vector<std::string> all;
  for (const Format& row : Rows)
    for (std::string& type : Words(row.mimeTypes))
      if (std::find(all.begin(), all.end(), type) == all.end()) all.push_back(std::move(type));
  return all;
}

std::string LowerExtension(std::string_view path) {
  const std::string_view dotted = playlist::ExtensionOf(path);
  std::string extension(dotted.empty() ? dotted : dotted.substr(1));
  // Only ASCII letters change, whatever the locale, so a name's other bytes
  // (UTF-8) never match a different extension.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return extension;
}

const Format* FormatByName(std::string_view path) {
  const std::string extension = LowerExtension(path);
  if (extension.empty()) return nullptr;
  for (std::size_t i = 0; i < std::size(Rows); ++i) {
    if (IsModuleRow(Rows[i])) continue;  // last: the library is asked only when no other row holds it
    const std::vector<std::string>& extensions = RowExtensions()[i];
    if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) return &Rows[i];
  }
  const std::vector<std::string>& modules = ModuleExtensions();
  return std::find(modules.begin(), modules.end(), extension) != modules.end() ? &ModuleFormat() : nullptr;
}

const Format* FormatByContent(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  if (const Format* container = ContainerOf(head)) return container;
  return ModuleLibraryProbe(head, fileSize) ? &ModuleFormat() : nullptr;
}

const Format* FormatOf(const std::string& path) {
  if (const Format* named = FormatByName(path)) return named;
  // Not a pipe or a device: opening one could wait or have effects.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(std::max<std::size_t>(ModuleProbeBytes(), 64),
                                                         static_cast<std::uint64_t>(st.st_size)));
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(got);
  return FormatByContent(head, static_cast<std::uint64_t>(st.st_size));
}

}  // namespace formats
