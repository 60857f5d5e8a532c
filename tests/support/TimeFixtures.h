// Local dates and times for tests of date stamps and date macros.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace fixtures {

// A local date and time packed as a DOS date stamp: date in the high word
// (years since 1980, month, day), time in the low one (hours, minutes,
// seconds halved).
inline std::int32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date = std::uint32_t((year - 1980) << 9 | month << 5 | day);
  const std::uint32_t time = std::uint32_t(hour << 11 | minute << 5 | second / 2);
  return static_cast<std::int32_t>(date << 16 | time);
}

// A local date and time as the C library's broken-down time (daylight saving
// left to mktime).
inline std::tm LocalTm(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

// Today's local date as yyyy-mm-dd.
inline std::string TodayIso() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

}  // namespace fixtures
