#include "Regional.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace MpegUnit {

RegionalFormats& Regional() {
  static RegionalFormats formats;
  return formats;
}

std::string FormatNumber(double value, int decimals, bool groupThousands, const RegionalFormats& formats) {
  double scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Round on the decimal text of the value, so 1.25 (exact in binary) and
  // 0.15 (just below in binary) both round the way the digits read.
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.*f", decimals + 6, std::fabs(value));
  const long long scaled = std::llround(std::strtod(exact, nullptr) * scale);
  const bool negative = value < 0 && scaled != 0;
  const long long whole = scaled / static_cast<long long>(scale);
  const long long fraction = scaled % static_cast<long long>(scale);

  std::string digits = std::to_string(whole);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (groupThousands && i > 0 && (digits.size() - i) % 3 == 0) out += formats.thousandsSeparator;
    out += digits[i];
  }
  if (decimals > 0) {
    std::string tail = std::to_string(fraction);
    out += formats.decimalSeparator;
    out.append(static_cast<std::size_t>(decimals) - std::min(tail.size(), static_cast<std::size_t>(decimals)), '0');
    out += tail;
  }
  return negative ? "-" + out : out;
}

}  // namespace MpegUnit
