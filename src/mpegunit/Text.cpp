#include "Text.h"

namespace MpegUnit {

namespace {

// Byte length of the UTF-8 character starting at text[i]; 1 for a byte that
// does not start a valid sequence.
std::size_t CharLength(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4;
  else return 1;
  if (i + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  }
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) || (b0 == 0xF0 && b1 < 0x90) ||
      (b0 == 0xF4 && b1 > 0x8F)) {
    return 1;  // overlong, surrogate or beyond U+10FFFF
  }
  return len;
}

bool IsIn(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

std::size_t CharCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i)) ++count;
  return count;
}

std::size_t PrefixBytes(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; i < text.size() && count > 0; --count) i += CharLength(text, i);
  return i;
}

std::string_view FirstChar(std::string_view text) {
  return text.empty() ? text : text.substr(0, CharLength(text, 0));
}

std::size_t PosFrom(std::string_view text, std::string_view sought, std::size_t start) {
  if (start < 1 || sought.empty()) return 0;
  const auto at = text.find(sought, start - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string ChooseText(bool condition, std::string_view a, std::string_view b) {
  return std::string(condition ? a : b);
}

std::string TrimTagText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  const auto last = text.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1));
}

std::string TrimLeadingSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  return std::string(first == std::string_view::npos ? std::string_view() : text.substr(first));
}

std::string TrimText(std::string_view text) { return TrimLeadingSpaces(TrimTagText(text)); }

int CountFields(std::string_view text, std::string_view separators) {
  if (text.empty()) return 0;
  if (text.size() == 1 && IsIn(text[0], separators)) return 0;
  int count = 1;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (IsIn(text[i], separators)) ++count;
  }
  return count;
}

std::string GetField(int n, std::string_view text, std::string_view separators) {
  if (n < 1 || n > CountFields(text, separators)) return {};
  std::size_t start = 0;
  for (int field = 1; field < n; ++field) start = text.find_first_of(separators, start) + 1;
  const auto end = text.find_first_of(separators, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string RepeatChar(std::string_view ch, int count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(ch.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += ch;
  return out;
}

bool IsNumberText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsIn(c, NumberChars)) return false;
  }
  return true;
}

std::string LeftText(std::string_view text, int count) {
  if (count <= 0) return {};
  return std::string(text.substr(0, PrefixBytes(text, static_cast<std::size_t>(count))));
}

std::string AlignLeft(std::string_view text, int width, std::string_view fill) {
  std::string out = LeftText(text, width);
  out += RepeatChar(fill, width - static_cast<int>(CharCount(out)));
  return out;
}

std::string AlignRight(std::string_view text, int width, std::string_view fill) {
  std::string cut = LeftText(text, width);
  return RepeatChar(fill, width - static_cast<int>(CharCount(cut))) + cut;
}

std::string AlignCenter(std::string_view text, int width, std::string_view fill) {
  std::string cut = LeftText(text, width);
  const int room = width - static_cast<int>(CharCount(cut));
  return RepeatChar(fill, room / 2) + cut + RepeatChar(fill, room - room / 2);
}

std::string CapitalizeWords(std::string_view text, std::string_view separators) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 0 || IsIn(out[i - 1], separators)) out[i] = AsciiUpper(out[i]);
  }
  return out;
}

std::string CapitalizeFirst(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = AsciiUpper(out[0]);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string Latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char c : latin1) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToLatin1(std::string_view utf8, bool* lossless) {
  std::string out;
  out.reserve(utf8.size());
  bool exact = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = CharLength(utf8, i);
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (len == 1) {
      out += utf8[i];  // ASCII, or a stray byte taken as Latin-1
    } else if (len == 2 && b0 <= 0xC3) {
      out += static_cast<char>(((b0 & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
    } else {
      out += '?';
      exact = false;
    }
    i += len;
  }
  if (lossless) *lossless = exact;
  return out;
}

}  // namespace MpegUnit
