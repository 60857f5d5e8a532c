// Text utilities of the MPEG unit: field splitting, trimming, alignment and
// capitalisation. Texts are UTF-8; widths, positions and counts are in
// characters (code points), and a byte that is not valid UTF-8 counts as one
// character. Letter case changes touch ASCII letters only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace MpegUnit {

inline constexpr std::string_view FieldSeparators = ",";
inline constexpr std::string_view NumberChars = ".0123456789";
inline constexpr std::string_view WordSeparators = " !(),./:;<>?";

// Number of characters in a UTF-8 text.
std::size_t CharCount(std::string_view text);
// Byte length of the first `count` characters of `text`.
std::size_t PrefixBytes(std::string_view text, std::size_t count);
// The first character of `text` (its bytes), empty for an empty text.
std::string_view FirstChar(std::string_view text);

// Position (1-based, in bytes) of the first occurrence of `sought` that begins
// at or after `start`; 0 when there is none.
std::size_t PosFrom(std::string_view text, std::string_view sought, std::size_t start);
std::string ChooseText(bool condition, std::string_view a, std::string_view b);
// Cuts at the first NUL, then drops trailing spaces.
std::string TrimTagText(std::string_view text);
std::string TrimLeadingSpaces(std::string_view text);
// TrimTagText, then TrimLeadingSpaces.
std::string TrimText(std::string_view text);
// Separators are single bytes (ASCII) taken from `separators`.
int CountFields(std::string_view text, std::string_view separators);
std::string GetField(int n, std::string_view text, std::string_view separators);
// `count` copies of the character `ch` (one UTF-8 character).
std::string RepeatChar(std::string_view ch, int count);
bool IsNumberText(std::string_view text);
std::string LeftText(std::string_view text, int count);
std::string AlignLeft(std::string_view text, int width, std::string_view fill);
std::string AlignRight(std::string_view text, int width, std::string_view fill);
std::string AlignCenter(std::string_view text, int width, std::string_view fill);
std::string CapitalizeWords(std::string_view text, std::string_view separators);
std::string CapitalizeFirst(std::string_view text);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// ID3v1 texts are Latin-1 bytes; the rest of the unit speaks UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);
// Characters outside Latin-1 become '?'; `lossless` tells whether any did.
// Bytes that are not valid UTF-8 are taken as Latin-1 characters.
std::string Utf8ToLatin1(std::string_view utf8, bool* lossless = nullptr);

}  // namespace MpegUnit
