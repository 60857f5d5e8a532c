// Day-count date-times, packed DOS stamps, date-time formats and numbers
// formatted with the regional separators.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "../support/TimeFixtures.h"
#include "DateTime.h"
#include "Regional.h"

using namespace MpegUnit;

namespace {

using fixtures::Pack;

using fixtures::LocalTm;

// EXPECT rather than ASSERT lets one run report all six fields, and `what` tells which table row
// failed.
void ExpectParts(const DateTimeParts& got, const DateTimeParts& want, const std::string& what) {
  EXPECT_EQ(got.year, want.year) << what;
  EXPECT_EQ(got.month, want.month) << what;
  EXPECT_EQ(got.day, want.day) << what;
  EXPECT_EQ(got.hour, want.hour) << what;
  EXPECT_EQ(got.minute, want.minute) << what;
  EXPECT_EQ(got.second, want.second) << what;
}

TEST(SecondsToTime, IsTheFractionOfADay) {
  struct Row {
    int seconds, hour, minute, second;
  };
  // 3725 is 3600 + 2 * 60 + 5, so 1:02:05. 86399 is the last second before the fraction reaches
  // 1.0, where the date would move on to 31 December.
  const std::vector<Row> rows = {{0, 0, 0, 0}, {59, 0, 0, 59}, {3600, 1, 0, 0}, {3725, 1, 2, 5}, {86399, 23, 59, 59}};
  for (const auto& r : rows) {
    const TDateTime t = SecondsToTime(r.seconds);
    EXPECT_NEAR(t, r.seconds / 86400.0, 1e-9) << r.seconds;
    ExpectParts(DecodeDateTime(t), {1899, 12, 30, r.hour, r.minute, r.second}, std::to_string(r.seconds));
  }
}

// Day 0 is 30 December 1899, so 1 January 1900 is day 2. The whole part counts days and the
// fraction is the time: 18:00 is 18 / 24 = 0.75. Day 36585 is 59 days after 1 January 2000, which
// lands on 29 February.
TEST(DayCount, EncodeAndDecodeAroundTheZeroDay) {
  EXPECT_EQ(EncodeDateTime({1899, 12, 30, 0, 0, 0}).value(), 0.0);
  EXPECT_EQ(EncodeDateTime({1900, 1, 1, 0, 0, 0}).value(), 2.0);
  EXPECT_EQ(EncodeDateTime({2000, 1, 1, 0, 0, 0}).value(), 36526.0);
  EXPECT_NEAR(EncodeDateTime({2000, 1, 1, 18, 0, 0}).value(), 36526.75, 1e-9);
  ExpectParts(DecodeDateTime(0), {1899, 12, 30, 0, 0, 0}, "day 0");
  ExpectParts(DecodeDateTime(36526.75), {2000, 1, 1, 18, 0, 0}, "36526.75");
  ExpectParts(DecodeDateTime(36585), {2000, 2, 29, 0, 0, 0}, "leap day");

  // A time whose fraction is not exact in binary still decodes to its second.
  const DateTimeParts odd{2004, 6, 15, 13, 45, 31};
  ExpectParts(DecodeDateTime(EncodeDateTime(odd).value()), odd, "13:45:31");
  // Here the value is computed without EncodeDateTime, so matching errors in encoder and decoder
  // cannot cancel out. A decoder that cut the fraction instead of rounding could return second 30.
  ExpectParts(DecodeDateTime(38153 + (13 * 3600 + 45 * 60 + 31) / 86400.0), odd, "computed 13:45:31");

  // Impossible fields yield an empty optional. They are not carried over, so 24:00 does not become
  // midnight of the next day.
  EXPECT_FALSE(EncodeDateTime({2001, 2, 29, 0, 0, 0}).has_value());
  EXPECT_FALSE(EncodeDateTime({2004, 13, 1, 0, 0, 0}).has_value());
  EXPECT_FALSE(EncodeDateTime({2004, 4, 31, 0, 0, 0}).has_value());
  EXPECT_FALSE(EncodeDateTime({2004, 4, 1, 24, 0, 0}).has_value());
}

TEST(DosStamp, PacksLocalTimeAndReadsItBack) {
  const std::vector<DateTimeParts> rows = {
      {1980, 1, 1, 0, 0, 0},     {2004, 6, 15, 13, 45, 30}, {2004, 6, 15, 13, 45, 31},  // odd second drops to even
      {2000, 2, 29, 23, 59, 58}, {1999, 12, 31, 12, 0, 2},  {2107, 12, 31, 23, 59, 58},
  };
  for (const auto& p : rows) {
    const std::string what = std::to_string(p.year) + "-" + std::to_string(p.month) + "-" + std::to_string(p.day) +
                             " " + std::to_string(p.hour) + ":" + std::to_string(p.minute) + ":" +
                             std::to_string(p.second);
    const std::int32_t stamp = DosStampFromLocalTime(LocalTm(p.year, p.month, p.day, p.hour, p.minute, p.second));
    EXPECT_EQ(stamp, Pack(p.year, p.month, p.day, p.hour, p.minute, p.second)) << what;
    const auto back = DosStampToDateTime(stamp);
    ASSERT_TRUE(back.has_value()) << what;
    // Seconds are stored halved, so an odd one is lost on packing: 31 / 2 * 2 gives 30. The year
    // 2107 row also checks that a negative stamp is read back correctly.
    ExpectParts(DecodeDateTime(*back), {p.year, p.month, p.day, p.hour, p.minute, p.second / 2 * 2}, what);
  }
}

// The year has seven bits, 1980 to 2107. Without clamping, 1979 would give -1 and 2108 would give
// 128, and neither fits. 23:59:59 on the last day ends at :58 through the halving alone.
TEST(DosStamp, ClampsIntoTheStampRange) {
  const std::int32_t first = Pack(1980, 1, 1, 0, 0, 0);
  const std::int32_t last = Pack(2107, 12, 31, 23, 59, 58);
  EXPECT_EQ(DosStampFromLocalTime(LocalTm(1970, 1, 1, 0, 0, 0)), first);
  EXPECT_EQ(DosStampFromLocalTime(LocalTm(1979, 12, 31, 23, 59, 59)), first);
  EXPECT_EQ(DosStampFromLocalTime(LocalTm(2107, 12, 31, 23, 59, 59)), last);
  EXPECT_EQ(DosStampFromLocalTime(LocalTm(2108, 1, 1, 0, 0, 0)), last);
  EXPECT_EQ(DosStampFromLocalTime(LocalTm(2200, 6, 1, 12, 0, 0)), last);

  // Unix time 0 is 1970 (or the last evening of 1969) in every time zone.
  EXPECT_EQ(DosStampFromUnixTime(0), first);
  EXPECT_EQ(DosStampFromUnixTime(static_cast<std::time_t>(7258118400LL)), last);  // 2200-01-01 UTC

  std::tm tm = LocalTm(2004, 6, 15, 13, 45, 31);
  // mktime reads the fields as local time, so the expected stamp holds in whatever time zone the
  // test runs.
  const std::time_t t = std::mktime(&tm);
  EXPECT_EQ(DosStampFromUnixTime(t), Pack(2004, 6, 15, 13, 45, 30));
}

TEST(DosStamp, StampsThatAreNoRealDateGiveNothing) {
  struct Row {
    const char* what;
    std::int32_t stamp;
  };
  // A valid time of day, so in the rows using it the date half alone is the reason for rejection.
  // The value 24 in those rows is the year 2004 counted from 1980.
  const std::uint32_t noon = 12 << 11;
  const std::vector<Row> rows = {
      {"zero", 0},
      {"month 0", static_cast<std::int32_t>(std::uint32_t((24 << 9) | (0 << 5) | 1) << 16 | noon)},
      {"month 13", static_cast<std::int32_t>(std::uint32_t((24 << 9) | (13 << 5) | 1) << 16 | noon)},
      {"day 0", static_cast<std::int32_t>(std::uint32_t((24 << 9) | (6 << 5) | 0) << 16 | noon)},
      {"30 February", Pack(2004, 2, 30, 12, 0, 0)},
      {"29 February 2001", Pack(2001, 2, 29, 12, 0, 0)},
      {"31 April", Pack(2004, 4, 31, 12, 0, 0)},
      {"hour 24", Pack(2004, 6, 15, 24, 0, 0)},
      {"minute 60", Pack(2004, 6, 15, 12, 60, 0)},
      {"second 60", Pack(2004, 6, 15, 12, 0, 60)},
  };
  for (const auto& r : rows) EXPECT_FALSE(DosStampToDateTime(r.stamp).has_value()) << r.what;
  // The counterpart to the rejected rows: 29 February exists in 2004, so the day check has to know
  // leap years.
  EXPECT_TRUE(DosStampToDateTime(Pack(2004, 2, 29, 12, 0, 0)).has_value());
}

TEST(FormatDateTime, TokensSeparatorsAndQuotedText) {
  // Month, day, hour, minute and second are all single digits here, which makes padding visible:
  // d/m/yy gives 5-6-04, while doubled letters would add zeros.
  const TDateTime june = EncodeDateTime({2004, 6, 5, 9, 5, 7}).value();
  const TDateTime afternoon = EncodeDateTime({2004, 6, 15, 13, 45, 30}).value();
  const RegionalFormats dots{.dateSeparator = ".", .timeSeparator = "h"};
  struct Row {
    std::string format;
    TDateTime value;
    RegionalFormats formats;
    std::string expected;
  };
  // The slash and colon are placeholders for the regional separators, which default to a dash and
  // a colon. The "h" separator in `dots` must be copied out as text and not read as an hour token.
  // Either kind of quote protects its contents and is itself dropped.
  const std::vector<Row> rows = {
      {"yyyy/mm/dd", afternoon, {}, "2004-06-15"},
      {"hh:nn:ss", afternoon, {}, "13:45:30"},
      {"yyyymmddhhnnss", afternoon, {}, "20040615134530"},
      {"yyyy/mm/dd", 0, {}, "1899-12-30"},
      {"hh:nn:ss", 0, {}, "00:00:00"},
      {"yyyymmddhhnnss", 0, {}, "18991230000000"},
      {"d/m/yy", june, {}, "5-6-04"},
      {"h:n:s", june, {}, "9:5:7"},
      {"hhmm", afternoon, {}, "1345"},  // m after h is minutes
      {"dd/mm/yyyy hh:nn", afternoon, dots, "15.06.2004 13h45"},
      {"'yyyy' yyyy", afternoon, {}, "yyyy 2004"},
      {"\"at\" hh", afternoon, {}, "at 13"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(FormatDateTime(r.format, r.value, r.formats), r.expected) << "\"" << r.format << "\" of " << r.value;
}

TEST(FormatNumber, RoundsHalfAwayFromZeroAndGroupsThousands) {
  struct Row {
    double value;
    int decimals;
    bool group;
    std::string expected;
  };
  // The values ending in .5 and .25 are exact in binary, so they are true ties; rounding to even
  // would turn 2.5 into 2 and 0.25 into 0.2. Rounding has to come before grouping, because 999.5
  // becomes 1,000 and gains a separator. A minus sign does not count as a digit, hence -123,456
  // without a comma after the sign.
  const std::vector<Row> rows = {
      {2.5, 0, true, "3"},
      {-2.5, 0, true, "-3"},
      {3.5, 0, true, "4"},
      {0.5, 0, false, "1"},
      {0, 0, true, "0"},
      {0, 1, false, "0.0"},
      {1.5, 1, true, "1.5"},
      {0.25, 1, false, "0.3"},
      {1600 / 1024.0, 0, true, "2"},
      {999, 0, true, "999"},
      {1000, 0, true, "1,000"},
      {999.5, 0, true, "1,000"},
      {-999.5, 0, true, "-1,000"},
      {123456, 0, true, "123,456"},
      {-123456, 0, true, "-123,456"},
      {1234567, 0, true, "1,234,567"},
      {-1234567, 0, true, "-1,234,567"},
      {1234567.25, 1, true, "1,234,567.3"},
      {-1234567.25, 1, true, "-1,234,567.3"},
      {1234567.25, 1, false, "1234567.3"},
      {1092.25, 1, true, "1,092.3"},
      {44.1, 1, false, "44.1"},
      {2147483647.0, 0, true, "2,147,483,647"},
  };
  const RegionalFormats defaults;
  for (const auto& r : rows)
    EXPECT_EQ(FormatNumber(r.value, r.decimals, r.group, defaults), r.expected)
        << r.value << " with " << r.decimals << " decimals" << (r.group ? ", grouped" : "");
}

TEST(FormatNumber, UsesTheGivenSeparators) {
  // Point and comma swap their default roles, so a hard-coded separator would show up. Without
  // grouping only the decimal comma appears.
  const RegionalFormats german{.decimalSeparator = ",", .thousandsSeparator = "."};
  EXPECT_EQ(FormatNumber(1234567.25, 1, true, german), "1.234.567,3");
  EXPECT_EQ(FormatNumber(-1234.5, 1, false, german), "-1234,5");
  EXPECT_EQ(FormatNumber(1234, 0, true, german), "1.234");
}

}  // namespace
