// The tag editor's conversions between what the dialog shows and what the
// MPEG unit holds. No Qt: texts here are bytes (Latin-1 for tag fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagedit {

// A number in the pattern "##.#": rounded to one decimal place (halves away
// from zero), without a zero before the point when the whole part is 0, and
// without the point when the decimal is 0; "" for a value under 0.05.
std::string FormatOptionalDecimal(double value);

// `text` read as a 32-bit integer: leading spaces, then an optional sign,
// then decimal digits, or hexadecimal digits after "$" or "0x". Nothing may
// follow the digits. Empty when the text is not such a number or does not
// fit (a hexadecimal number of up to eight digits wraps into the range).
std::optional<std::int32_t> ParseInteger(std::string_view text);

// The genre codes 0..125 in the order the genre list shows them: by name,
// ASCII letter case ignored.
const std::vector<std::uint8_t>& GenresByName();

// The code that stands for "no genre".
inline constexpr std::uint8_t NoGenre = 255;

// The album and comment fields show nothing for the analysis' stand-ins.
bool IsNoTagStandIn(std::string_view text);

}  // namespace tagedit
