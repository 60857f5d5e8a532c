#include "SessionText.h"

#include <charconv>

namespace session {

namespace {

void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// `text` cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string_view Cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

template <typename Number>
std::optional<Number> NumberOf(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads a text line by line: each line ends with a line feed, none is longer
// than LineLimit.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  std::optional<std::string_view> Next() {
    const std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos || end - at_ > LineLimit) return std::nullopt;
    const std::string_view line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return line;
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The fields of a line, split at its tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// A line "name\tvalue" with the name expected; the value.
std::optional<std::string_view> Named(Lines& lines, std::string_view name) {
  const auto line = lines.Next();
  if (!line || line->substr(0, name.size()) != name || line->size() <= name.size() || (*line)[name.size()] != '\t')
    return std::nullopt;
  return line->substr(name.size() + 1);
}

// The number of a named line.
template <typename Number>
std::optional<Number> NamedNumber(Lines& lines, std::string_view name) {
  const auto value = Named(lines, name);
  return value ? NumberOf<Number>(*value) : std::nullopt;
}

constexpr std::string_view EndLine = "end";

}  // namespace

std::string RowsText(const std::vector<SessionRow>& rows, std::uint64_t generation) {
  std::string out;
  out.reserve(64 + rows.size() * 128);
  out.append(RowsMagic).append("\ngeneration\t").append(std::to_string(generation));
  out.append("\nrows\t").append(std::to_string(rows.size())).append("\n");
  for (const SessionRow& row : rows) {
    out.append(std::to_string(row.hint.lengthMs)).append("\t");
    AppendEscaped(out, Cut(row.hint.title, HintTextLimit));
    out += '\t';
    AppendEscaped(out, Cut(row.hint.artist, HintTextLimit));
    out += '\t';
    AppendEscaped(out, Cut(row.hint.album, HintTextLimit));
    out += '\t';
    AppendEscaped(out, row.path);
    out += '\n';
  }
  out.append(EndLine).append("\n");
  return out;
}

std::optional<RowsPart> ParseRows(std::string_view text) {
  Lines lines(text);
  if (lines.Next() != RowsMagic) return std::nullopt;
  const auto generation = NamedNumber<std::uint64_t>(lines, "generation");
  const auto count = NamedNumber<std::size_t>(lines, "rows");
  // Each row takes a line of five fields at the least.
  if (!generation || !count || *count > text.size() / 5) return std::nullopt;
  RowsPart part;
  part.generation = *generation;
  part.rows.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) {
    const auto line = lines.Next();
    if (!line) return std::nullopt;
    const std::vector<std::string_view> fields = Fields(*line);
    if (fields.size() != 5) return std::nullopt;
    const auto length = NumberOf<std::int64_t>(fields[0]);
    auto title = Unescaped(fields[1]), artist = Unescaped(fields[2]), album = Unescaped(fields[3]);
    auto path = Unescaped(fields[4]);
    if (!length || *length < -1 || !title || !artist || !album || !path || path->empty()) return std::nullopt;
    part.rows.push_back({std::move(*path), {std::move(*title), std::move(*artist), std::move(*album), *length}});
  }
  if (lines.Next() != EndLine || !lines.AtEnd()) return std::nullopt;
  return part;
}

std::string PlaceText(const SessionPlace& place, std::uint64_t generation) {
  std::string out;
  out.append(PlaceMagic).append("\ngeneration\t").append(std::to_string(generation));
  out.append("\nselected\t").append(std::to_string(place.selected)).append("\n");
  if (const auto& song = place.song) {
    out.append("song\t").append(std::to_string(song->row)).append("\t").append(std::to_string(song->frame));
    out.append(song->listPlay ? "\tlist\n" : "\tone\n");
    out.append("path\t");
    AppendEscaped(out, song->path);
    out += '\n';
  }
  out.append(EndLine).append("\n");
  return out;
}

std::optional<PlacePart> ParsePlace(std::string_view text) {
  Lines lines(text);
  if (lines.Next() != PlaceMagic) return std::nullopt;
  const auto generation = NamedNumber<std::uint64_t>(lines, "generation");
  const auto selected = NamedNumber<int>(lines, "selected");
  if (!generation || !selected || *selected < -1) return std::nullopt;
  PlacePart part;
  part.generation = *generation;
  part.place.selected = *selected;
  auto line = lines.Next();
  if (line && line->starts_with("song\t")) {
    const std::vector<std::string_view> fields = Fields(*line);
    if (fields.size() != 4 || (fields[3] != "list" && fields[3] != "one")) return std::nullopt;
    const auto row = NumberOf<int>(fields[1]);
    const auto frame = NumberOf<std::uint64_t>(fields[2]);
    const auto named = Named(lines, "path");
    const auto path = named ? Unescaped(*named) : std::nullopt;
    if (!row || *row < 0 || !frame || !path || path->empty()) return std::nullopt;
    part.place.song = HeldSong{*row, *path, *frame, fields[3] == "list"};
    line = lines.Next();
  }
  if (line != EndLine || !lines.AtEnd()) return std::nullopt;
  return part;
}

}  // namespace session
