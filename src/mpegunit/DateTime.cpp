#include "DateTime.h"

#include <cmath>
#include <cstdio>

#include "Regional.h"

namespace MpegUnit {

namespace {

// Day 0 of the date-time scale, 1899-12-30, counted from 1970-01-01.
constexpr std::int64_t ScaleEpochDays = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

int DaysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

std::string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

}  // namespace

TDateTime SecondsToTime(int seconds) {
  const int h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
  return (h * 3600.0 + m * 60.0 + s) / 86400.0;
}

std::optional<TDateTime> EncodeDateTime(const DateTimeParts& p) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59) {
    return std::nullopt;
  }
  const double days = static_cast<double>(DaysFromCivil(p.year, unsigned(p.month), unsigned(p.day)) - ScaleEpochDays);
  const double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  // Before day 0 the fraction still counts forward from midnight, but the
  // whole value is negative: -1.25 is 29 December 1899, 06:00.
  return days >= 0 ? days + time : days - time;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  // Round to whole seconds first, so 0.99999999 of a day does not read 23:59:59
  // when it was meant as the next midnight.
  double whole = std::trunc(value);
  double fraction = std::fabs(value - whole);
  auto seconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0));
  if (seconds >= 86400) {
    seconds -= 86400;
    whole += value < 0 ? -1 : 1;
  }
  DateTimeParts p;
  CivilFromDays(static_cast<std::int64_t>(whole) + ScaleEpochDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(seconds / 3600);
  p.minute = static_cast<int>((seconds % 3600) / 60);
  p.second = static_cast<int>(seconds % 60);
  return p;
}

std::int32_t DosStampFromLocalTime(const std::tm& local) {
  int year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
  int hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  if (second > 59) second = 59;  // a leap second
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return static_cast<std::int32_t>((date << 16) | time);
}

std::int32_t DosStampFromUnixTime(std::time_t seconds) {
  std::tm local{};
  if (!localtime_r(&seconds, &local)) {
    local = std::tm{};
    local.tm_year = seconds < 0 ? 0 : 300;  // clamped below or above the range
    local.tm_mday = 1;
  }
  return DosStampFromLocalTime(local);
}

std::optional<TDateTime> DosStampToDateTime(std::int32_t stamp) {
  if (stamp == 0) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(stamp);
  const std::uint32_t date = bits >> 16, time = bits & 0xFFFF;
  DateTimeParts p;
  p.year = static_cast<int>(date >> 9) + 1980;
  p.month = static_cast<int>((date >> 5) & 0x0F);
  p.day = static_cast<int>(date & 0x1F);
  p.hour = static_cast<int>(time >> 11);
  p.minute = static_cast<int>((time >> 5) & 0x3F);
  p.second = static_cast<int>((time & 0x1F) * 2);
  return EncodeDateTime(p);
}

std::string FormatDateTime(std::string_view format, TDateTime value, const RegionalFormats& formats) {
  const DateTimeParts p = DecodeDateTime(value);
  std::string out;
  bool lastWasHour = false;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (c == '"' || c == '\'') {
      const auto end = format.find(c, i + 1);
      const auto stop = end == std::string_view::npos ? format.size() : end;
      out.append(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    if (c == '/') {
      out += formats.dateSeparator;
      ++i;
      continue;
    }
    if (c == ':') {
      out += formats.timeSeparator;
      ++i;
      continue;
    }
    if (lower != 'y' && lower != 'm' && lower != 'd' && lower != 'h' && lower != 'n' && lower != 's') {
      out += c;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < format.size() && (format[i + run] | 0x20) == lower) ++run;
    const int width = run >= 2 ? 2 : 1;
    switch (lower) {
      case 'y':
        out += run <= 2 ? Digits(p.year % 100, 2) : Digits(p.year, 4);
        break;
      case 'm':
        out += Digits(lastWasHour ? p.minute : p.month, width);
        break;
      case 'd':
        out += Digits(p.day, width);
        break;
      case 'h':
        out += Digits(p.hour, width);
        break;
      case 'n':
        out += Digits(p.minute, width);
        break;
      case 's':
        out += Digits(p.second, width);
        break;
    }
    lastWasHour = lower == 'h';
    i += run;
  }
  return out;
}

}  // namespace MpegUnit
