// The times written on the window's bars.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "PlayTime.h"

namespace {

struct SongTimeCase {
  const char* name;
  std::int64_t heardMs, lengthMs;
  const char* text;
};

class SongTime : public testing::TestWithParam<SongTimeCase> {};

TEST_P(SongTime, IsWrittenAsAClock) {
  const SongTimeCase& c = GetParam();
  EXPECT_EQ(playback::SongTimeText(c.heardMs, c.lengthMs), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Times, SongTime,
    testing::Values(SongTimeCase{"start", 0, 296'000, "0:00 / 4:56"},
                    SongTimeCase{"just short of a minute", 59'999, 60'000, "0:59 / 1:00"},
                    SongTimeCase{"a minute", 60'000, 83'500, "1:00 / 1:23"},
                    SongTimeCase{"just short of an hour", 3'599'999, 3'599'999, "59:59 / 59:59"},
                    SongTimeCase{"an hour", 3'600'000, 3'600'000, "1:00:00 / 1:00:00"},
                    SongTimeCase{"hours and minutes", 83'000, 36'061'000, "1:23 / 10:01:01"},
                    SongTimeCase{"length not known", 83'900, -1, "1:23"},
                    SongTimeCase{"nothing heard yet, length not known", 0, -1, "0:00"}),
    [](const testing::TestParamInfo<SongTimeCase>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ListPlace, CountsRowsAndAddsTheListLengthOnceKnown) {
  EXPECT_EQ(playback::ListPlaceText(3, 12, -1), "3 / 12");
  EXPECT_EQ(playback::ListPlaceText(3, 12, 2'890'000), "3 / 12 \u00b7 48:10");
  EXPECT_EQ(playback::ListPlaceText(1, 1, 0), "1 / 1 \u00b7 0:00");
}

}  // namespace
