// The order of file names with numbers: a table of pairs read as people read
// them, and generated names showing that the order is a strict weak ordering
// (std::sort's requirement), in fact a total one.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "NaturalOrder.h"

namespace {

using playlist::NaturalCompare;
using playlist::NaturalLess;

TEST(NaturalOrder, PairsInOrder) {
  // Each row: `first` sorts before `second`.
  struct Row {
    const char* first;
    const char* second;
  };
  const Row rows[] = {
      {"2 x.mp3", "10 x.mp3"},          // numbers by value, not by their first digit
      {"track9.ogg", "track10.ogg"},    // a number inside a name
      {"a2b3", "a2b10"},                // the second number decides when the first ties
      {"a1", "a01"},                    // equal value: the shorter run first
      {"a01", "a001"},
      {"a01b", "a1c"},                  // but only once the rest ties
      {"x007", "x8"},                   // leading zeros do not make a number larger
      {"99", "100"},
      {"18446744073709551615", "18446744073709551616"},  // past 64 bits
      {"000000000000000000000000000002", "10"},
      {"abc", "ABD"},                   // letters without regard to case
      {"ABC", "abc"},                   // then the bytes: capitals first
      {"Track 2", "track 2 "},
      {"a", "a1"},                      // a prefix first
      {"a", "a-"},
      {"a-", "a0"},                     // "-" sorts below a number, as below a digit
      {"a0", "a:"},                     // ":" above it
      {"a9", "a_"},
      {"_", "Z"},                       // "_" below every letter: capitals fold to small
      {"z", "\xc3\xa9"},                // UTF-8 beyond ASCII as unsigned bytes, after ASCII
      {"\xc3\x89", "\xc3\xa9"},         // and not folded
      {"", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " < " + row.second);
    EXPECT_TRUE(NaturalLess(row.first, row.second));
    EXPECT_FALSE(NaturalLess(row.second, row.first));
  }
}

TEST(NaturalOrder, SortsAFolderAsPeopleReadIt) {
  std::vector<std::string> names = {"10 c.mp3", "Disc 10", "1 a.mp3", "disc 2", "2 b.mp3", "cover.jpg",
                                    "Track10.flac", "track9.flac", "track09.flac", "Disc 1"};
  std::sort(names.begin(), names.end(), NaturalLess);
  const std::vector<std::string> expected = {"1 a.mp3", "2 b.mp3", "10 c.mp3", "cover.jpg", "Disc 1", "disc 2",
                                             "Disc 10", "track9.flac", "track09.flac", "Track10.flac"};
  EXPECT_EQ(names, expected);
}

// Names from few characters, so that generated names share prefixes,
// numbers and letters in both cases often.
rc::Gen<std::string> Names() {
  return rc::gen::container<std::string>(rc::gen::elementOf(std::string("0019aAbB -_.\xc3\xa9")));
}

RC_GTEST_PROP(NaturalOrder, IsATotalOrder, ()) {
  const std::string a = *Names(), b = *Names(), c = *Names();
  RC_ASSERT(!NaturalLess(a, a));
  // Exactly one of less, equal, greater; equal only for the same bytes.
  RC_ASSERT(int(NaturalLess(a, b)) + int(NaturalLess(b, a)) + int(a == b) == 1);
  RC_ASSERT((NaturalCompare(a, b) == 0) == (a == b));
  RC_ASSERT(NaturalCompare(a, b) == (0 <=> NaturalCompare(b, a)));
  if (NaturalLess(a, b) && NaturalLess(b, c)) RC_ASSERT(NaturalLess(a, c));
}

// `name` with some letters in the other case and some zeros put before
// digits: the same under the first key, so only the later keys tell them
// apart.
std::string Variant(const std::string& name) {
  const auto coins = *rc::gen::container<std::vector<bool>>(name.size(), rc::gen::arbitrary<bool>());
  std::string variant;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (coins[i] && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    else if (coins[i] && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    else if (coins[i] && c >= '0' && c <= '9') variant += '0';
    variant += c;
  }
  return variant;
}

RC_GTEST_PROP(NaturalOrder, VariantsOfOneNameAreOrderedToo, ()) {
  const std::string a = *Names(), b = Variant(a), c = Variant(b);
  for (const auto& [x, y] : {std::pair(a, b), std::pair(b, c), std::pair(a, c)}) {
    RC_ASSERT(int(NaturalLess(x, y)) + int(NaturalLess(y, x)) + int(x == y) == 1);
    RC_ASSERT(NaturalCompare(x, y) == (0 <=> NaturalCompare(y, x)));
  }
  if (NaturalLess(a, b) && NaturalLess(b, c)) RC_ASSERT(NaturalLess(a, c));
  if (NaturalLess(c, b) && NaturalLess(b, a)) RC_ASSERT(NaturalLess(c, a));
}

RC_GTEST_PROP(NaturalOrder, SortedListsAreOrderedPairwise, ()) {
  // Sorting, then every pair in the result, tests transitivity over many
  // triples at once.
  std::vector<std::string> names = *rc::gen::container<std::vector<std::string>>(Names());
  std::sort(names.begin(), names.end(), NaturalLess);
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t j = i + 1; j < names.size(); ++j) RC_ASSERT(!NaturalLess(names[j], names[i]));
}

}  // namespace
