// Date-time values as a day count: the whole part counts days since
// 30 December 1899, the fraction is the time of day. 0 is that day's midnight.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace MpegUnit {

struct RegionalFormats;

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// Time of day for whole seconds in [0, 86400).
TDateTime SecondsToTime(int seconds);
std::optional<TDateTime> EncodeDateTime(const DateTimeParts& parts);
DateTimeParts DecodeDateTime(TDateTime value);

// Packed DOS-style stamp: date in the high 16 bits (year-1980 << 9 | month << 5
// | day), time in the low 16 bits (hour << 11 | minute << 5 | second / 2).
// A local time outside 1980-01-01 00:00:00 .. 2107-12-31 23:59:58 is clamped
// into that range, so an existing file never gets the stamp 0.
std::int32_t DosStampFromLocalTime(const std::tm& local);
std::int32_t DosStampFromUnixTime(std::time_t seconds);
// Empty when the stamp does not describe a real date and time.
std::optional<TDateTime> DosStampToDateTime(std::int32_t stamp);

// Formats with the tokens y, m, d, h, n, s (repeated for width: yyyy, yy, mm,
// m, dd, d, hh, h, nn, n, ss, s; an m right after an h means minutes), "/" for
// the date separator, ":" for the time separator, and text in single or double
// quotes taken literally. Other characters are copied.
std::string FormatDateTime(std::string_view format, TDateTime value, const RegionalFormats& formats);

}  // namespace MpegUnit
