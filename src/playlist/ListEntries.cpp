#include "ListEntries.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

#include "ListFile.h"

namespace playlist {

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view FileScheme = "file://";
constexpr std::string_view ExtInf = "#EXTINF:";

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(start[i])))
      return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(char(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Seconds as a list writes them ("215", "215.5", "-1") in milliseconds; -1
// for none or a negative one.
std::int64_t LengthOf(std::string_view seconds) {
  while (!seconds.empty() && seconds.front() == ' ') seconds.remove_prefix(1);
  double value = -1;
  const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), value);
  if (error != std::errc() || end == seconds.data() || !std::isfinite(value) || value < 0 || value > 1e9) return -1;
  return std::int64_t(std::llround(value * 1000));
}

std::vector<ListedSong> M3uSongs(const std::vector<std::string>& lines, std::string_view folder) {
  std::vector<ListedSong> songs;
  ListedSong next;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line.front() == '#') {
      // "#EXTINF:215,Artist - Title": the length, and after the first comma
      // the title, for the name that follows.
      if (StartsWithNoCase(line, ExtInf)) {
        const std::string_view info = std::string_view(line).substr(ExtInf.size());
        const std::size_t comma = info.find(',');
        next.lengthMs = LengthOf(info.substr(0, comma));
        next.title = comma == std::string_view::npos ? std::string() : std::string(info.substr(comma + 1));
      }
      continue;
    }
    next.name = NameFromList(line, folder);
    songs.push_back(std::move(next));
    next = ListedSong();
  }
  return songs;
}

std::vector<ListedSong> PlsSongs(const std::vector<std::string>& lines, std::string_view folder) {
  std::map<long, ListedSong> byNumber;
  for (const std::string& line : lines) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value = std::string_view(line).substr(equals + 1);
    for (const std::string_view field : {std::string_view("File"), std::string_view("Title"), std::string_view("Length")}) {
      if (!StartsWithNoCase(key, field)) continue;
      long number = 0;
      const std::string_view digits = key.substr(field.size());
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (error != std::errc() || end != digits.data() + digits.size() || number < 0) break;
      ListedSong& song = byNumber[number];
      if (field == "File")
        song.name = NameFromList(value, folder);
      else if (field == "Title")
        song.title = std::string(value);
      else
        song.lengthMs = LengthOf(value);
      break;
    }
  }
  std::vector<ListedSong> songs;
  for (auto& [number, song] : byNumber)
    if (!song.name.empty()) songs.push_back(std::move(song));
  return songs;
}

}  // namespace

std::optional<ListKind> ListKindOf(std::string_view name) {
  // The extension is what follows the last "." after the last "/".
  const std::size_t slash = name.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (EndsWith(file, ".m3u")) return ListKind::M3u;
  if (EndsWith(file, ".m3u8")) return ListKind::M3u8;
  if (EndsWith(file, ".pls")) return ListKind::Pls;
  return std::nullopt;
}

std::string NameFromList(std::string_view written, std::string_view listFolder) {
  if (StartsWithNoCase(written, FileScheme)) {
    // file:///path or file://localhost/path; another host names no file here.
    std::string_view rest = written.substr(FileScheme.size());
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(std::string_view("localhost").size());
    // A "%00" would cut the name short at its NUL, naming another file:
    // such an address stays as written, a name of no file.
    if (!rest.empty() && rest.front() == '/')
      if (std::string decoded = PercentDecoded(rest); decoded.find('\0') == std::string::npos) return decoded;
    return std::string(written);
  }
  if (written.empty() || written.front() == '/' || listFolder.empty()) return std::string(written);
  std::string joined(listFolder);
  if (joined.back() != '/') joined.push_back('/');
  joined.append(written);
  return joined;
}

std::vector<ListedSong> ListedSongs(std::string_view text, ListKind kind, std::string_view listFolder) {
  if (text.substr(0, ByteOrderMark.size()) == ByteOrderMark) text.remove_prefix(ByteOrderMark.size());
  const std::vector<std::string> lines = SplitLines(text);
  return kind == ListKind::Pls ? PlsSongs(lines, listFolder) : M3uSongs(lines, listFolder);
}

}  // namespace playlist
