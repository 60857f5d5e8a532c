#include "Handover.h"

#include <array>

namespace app {

namespace {

constexpr std::string_view Magic = "korvalen-player 1 ";
constexpr std::string_view NamePrefix = "name ";
constexpr std::string_view EndLine = "end";

struct KindName {
  Handover::Kind kind;
  std::string_view name;
};
constexpr std::array<KindName, 3> KindNames{{
    {Handover::Kind::Raise, "raise"},
    {Handover::Kind::Play, "play"},
    {Handover::Kind::Enqueue, "enqueue"},
}};

// The longest line: a name with each byte escaped.
constexpr std::size_t MaxLine = NamePrefix.size() + 3 * MaxHandedName;

bool Escaped(unsigned char byte) { return byte < 0x20 || byte == 0x7f || byte == '%'; }

std::string Escape(std::string_view name) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (!Escaped(byte)) {
      text += c;
      continue;
    }
    text += '%';
    text += Hex[byte >> 4];
    text += Hex[byte & 0xf];
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not what a sender writes
}

// The name's bytes; nothing for a bad escape or a control byte.
std::optional<std::string> Unescape(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '%') {
      if (Escaped(byte)) return std::nullopt;
      name += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    name += char(high << 4 | low);
    i += 2;
  }
  return name;
}

std::string Header(Handover::Kind kind) {
  for (const KindName& entry : KindNames)
    if (entry.kind == kind) return std::string(Magic) + std::string(entry.name) + '\n';
  return {};
}

}  // namespace

std::vector<std::string> EncodeHandover(const Handover& request) {
  std::vector<std::string> requests;
  const auto start = [&](Handover::Kind kind) { requests.push_back(Header(kind)); };
  const std::string end = std::string(EndLine) + '\n';
  std::size_t names = 0;
  if (request.kind != Handover::Kind::Raise) {
    for (const std::string& name : request.names) {
      if (name.empty() || name.size() > MaxHandedName) continue;
      const std::string line = std::string(NamePrefix) + Escape(name) + '\n';
      if (requests.empty() || names == MaxHandedNames ||
          requests.back().size() + line.size() + end.size() > MaxHandoverBytes) {
        if (!requests.empty()) requests.back() += end;
        start(requests.empty() ? request.kind : Handover::Kind::Enqueue);
        names = 0;
      }
      requests.back() += line;
      ++names;
    }
  }
  if (requests.empty()) start(request.kind == Handover::Kind::Enqueue ? Handover::Kind::Raise : request.kind);
  requests.back() += end;
  return requests;
}

HandoverReader::Status HandoverReader::Feed(std::string_view bytes) {
  while (status_ == Status::More && !bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    total_ += piece.size() + (newline == std::string_view::npos ? 0 : 1);
    if (line_.size() + piece.size() > MaxLine || total_ > MaxHandoverBytes) return status_ = Status::Broken;
    line_.append(piece);
    if (newline == std::string_view::npos) break;
    bytes.remove_prefix(newline + 1);
    status_ = TakeLine(line_);
    line_.clear();
  }
  return status_;
}

HandoverReader::Status HandoverReader::TakeLine(std::string_view line) {
  if (!headerRead_) {
    if (!line.starts_with(Magic)) return Status::Broken;
    line.remove_prefix(Magic.size());
    for (const KindName& entry : KindNames) {
      if (entry.name != line) continue;
      request_.kind = entry.kind;
      headerRead_ = true;
      return Status::More;
    }
    return Status::Broken;
  }
  if (line == EndLine) return Status::Done;
  if (!line.starts_with(NamePrefix) || request_.kind == Handover::Kind::Raise ||
      request_.names.size() == MaxHandedNames)
    return Status::Broken;
  std::optional<std::string> name = Unescape(line.substr(NamePrefix.size()));
  if (!name || name->size() > MaxHandedName) return Status::Broken;
  request_.names.push_back(std::move(*name));
  return Status::More;
}

}  // namespace app
