#include "TagFields.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "Genres.h"
#include "MPEGAudio.h"

namespace tagedit {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string FormatOptionalDecimal(double value) {
  const long long tenths = std::llround(std::fabs(value) * 10.0);
  std::string text;
  if (value < 0 && tenths != 0) text.push_back('-');
  if (tenths / 10 != 0) text.append(std::to_string(tenths / 10));
  if (tenths % 10 != 0) {
    text.push_back('.');
    text.push_back(static_cast<char>('0' + tenths % 10));
  }
  return text;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  text.remove_prefix(at);

  std::uint64_t magnitude = 0;
  if (text.starts_with('$') || text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(text[0] == '$' ? 1 : 2);
    if (text.empty() || text.size() > 8) return std::nullopt;
    for (char c : text) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      magnitude = magnitude * 16 + static_cast<unsigned>(digit);
    }
    // Hexadecimal numbers name a 32-bit pattern: $FFFFFFFF is -1.
    const auto bits = static_cast<std::uint32_t>(negative ? 0 - magnitude : magnitude);
    return static_cast<std::int32_t>(bits);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
}

const std::vector<std::uint8_t>& GenresByName() {
  static const std::vector<std::uint8_t> order = [] {
    std::vector<std::uint8_t> codes(MpegUnit::GenreNames.size());
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = static_cast<std::uint8_t>(i);
    std::stable_sort(codes.begin(), codes.end(), [](std::uint8_t a, std::uint8_t b) {
      return LessIgnoringCase(MpegUnit::GenreNames[a], MpegUnit::GenreNames[b]);
    });
    return codes;
  }();
  return order;
}

bool IsNoTagStandIn(std::string_view text) { return text == MpegUnit::NoTagText || text == "[no tag]"; }

}  // namespace tagedit
