// Regional formats used when dates, times and numbers become text. One
// process-wide object; a program fills it once at start (the player from the
// user's locale, the tag tool with fixed values) before any text is formatted.
#pragma once

#include <string>

namespace MpegUnit {

struct RegionalFormats {
  std::string decimalSeparator = ".";
  std::string thousandsSeparator = ",";
  std::string dateSeparator = "-";
  std::string timeSeparator = ":";
  std::string shortDateFormat = "yyyy/mm/dd";
  std::string longTimeFormat = "hh:nn:ss";
};

RegionalFormats& Regional();

// `value` rounded half away from zero to `decimals` digits after the decimal
// separator, with thousands separators between groups of three digits when
// `groupThousands` is set ("%20.0n", "%20.1n" against "%20.1f").
std::string FormatNumber(double value, int decimals, bool groupThousands, const RegionalFormats& formats);

}  // namespace MpegUnit
