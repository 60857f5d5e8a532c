// Text utilities: positions, trimming, field splitting, alignment, letter case
// and the Latin-1 / UTF-8 conversions. Widths count characters, not bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Text.h"
#include "../support/TextFixtures.h"

using namespace std::string_literals;
using namespace MpegUnit;

namespace {

TEST(PosFrom, FindsFirstOccurrenceAtOrAfterStart) {
  struct Row {
    std::string text, sought;
    std::size_t start, expected;
  };
  const std::vector<Row> rows = {
      {"abcabc", "b", 1, 2},   {"abcabc", "b", 2, 2},  {"abcabc", "b", 3, 5},  {"abcabc", "bc", 3, 5},
      {"abcabc", "b", 6, 0},   {"abcabc", "x", 1, 0},  {"abcabc", "c", 7, 0},  {"", "%", 1, 0},
      {"%a%", "%", 1, 1},      {"%a%", "%", 2, 3},     {"a%%b", "%", 3, 3},    {"abc", "abcd", 1, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(PosFrom(r.text, r.sought, r.start), r.expected)
        << "PosFrom(\"" << r.text << "\", \"" << r.sought << "\", " << r.start << ")";
}

TEST(Trim, TagTextCutsAtNulThenDropsTrailingSpaces) {
  struct Row {
    std::string in, tag, full;
  };
  const std::vector<Row> rows = {
      {"", "", ""},
      {"Song", "Song", "Song"},
      {"Song  \0\0\0"s, "Song", "Song"},
      {"Song\0 more text"s, "Song", "Song"},
      {"\0Song"s, "", ""},
      {"  Band  ", "  Band", "Band"},
      {"   ", "", ""},
      {" a b \0 c"s, " a b", "a b"},
      // Only spaces go: tabs and other control characters stay.
      {"\tTab\t", "\tTab\t", "\tTab\t"},
      {" \tx ", " \tx", "\tx"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TrimTagText(r.in), r.tag) << "TrimTagText of [" << r.in << "]";
    EXPECT_EQ(TrimText(r.in), r.full) << "TrimText of [" << r.in << "]";
  }
  EXPECT_EQ(TrimLeadingSpaces("  a  "), "a  ");
}

TEST(Fields, CountAndGetIncludingEmptyFields) {
  struct Row {
    std::string text;
    std::vector<std::string> fields;  // all fields, in order; its size is the count
  };
  const std::vector<Row> rows = {
      {"", {}},
      {",", {}},
      {"a", {"a"}},
      {"FN,R,12", {"FN", "R", "12"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {",,", {"", ""}},
      // A separator in the last position opens no further field.
      {"a,", {"a"}},
      {"a,b,", {"a", "b"}},
      {" x , y ", {" x ", " y "}},
  };
  for (const auto& r : rows) {
    const int count = static_cast<int>(r.fields.size());
    EXPECT_EQ(CountFields(r.text, FieldSeparators), count) << "[" << r.text << "]";
    for (int n = 1; n <= count; ++n)
      EXPECT_EQ(GetField(n, r.text, FieldSeparators), r.fields[n - 1]) << "field " << n << " of [" << r.text << "]";
    EXPECT_EQ(GetField(0, r.text, FieldSeparators), "") << "[" << r.text << "]";
    EXPECT_EQ(GetField(-1, r.text, FieldSeparators), "") << "[" << r.text << "]";
    EXPECT_EQ(GetField(count + 1, r.text, FieldSeparators), "") << "[" << r.text << "]";
  }
}

TEST(Fields, EveryCharacterOfTheSetSeparates) {
  EXPECT_EQ(CountFields("a;b,c", ",;"), 3);
  EXPECT_EQ(GetField(2, "a;b,c", ",;"), "b");
  EXPECT_EQ(GetField(3, "a;b,c", ",;"), "c");
  EXPECT_EQ(CountFields("a;b", ","), 1);
}

TEST(SmallHelpers, RepeatNumberLeftChoose) {
  EXPECT_EQ(RepeatChar("x", 3), "xxx");
  EXPECT_EQ(RepeatChar("x", 0), "");
  EXPECT_EQ(RepeatChar("x", -4), "");
  EXPECT_EQ(RepeatChar("\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");

  EXPECT_TRUE(IsNumberText("0123"));
  EXPECT_TRUE(IsNumberText("6.5"));
  EXPECT_TRUE(IsNumberText("."));
  EXPECT_FALSE(IsNumberText(""));
  EXPECT_FALSE(IsNumberText("-5"));
  EXPECT_FALSE(IsNumberText("1 2"));
  EXPECT_FALSE(IsNumberText("12a"));

  EXPECT_EQ(LeftText("abc", 2), "ab");
  EXPECT_EQ(LeftText("abc", 5), "abc");
  EXPECT_EQ(LeftText("abc", 0), "");
  EXPECT_EQ(LeftText("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");

  EXPECT_EQ(ChooseText(true, "A", "B"), "A");
  EXPECT_EQ(ChooseText(false, "A", "B"), "B");
}

struct AlignRow {
  char how;  // L, R or C
  std::string text;
  int width;
  std::string fill;
  std::string expected;
};

void PrintTo(const AlignRow& r, std::ostream* os) {
  *os << r.how << " [" << r.text << "] width " << r.width << " fill [" << r.fill << "]";
}

class Align : public testing::TestWithParam<AlignRow> {};

TEST_P(Align, GivesExactlyWidthCharacters) {
  const auto& r = GetParam();
  std::string got;
  switch (r.how) {
    case 'L': got = AlignLeft(r.text, r.width, r.fill); break;
    case 'R': got = AlignRight(r.text, r.width, r.fill); break;
    default: got = AlignCenter(r.text, r.width, r.fill); break;
  }
  EXPECT_EQ(got, r.expected) << r.how << " [" << r.text << "] width " << r.width << " fill [" << r.fill << "]";
  EXPECT_EQ(CharCount(got), static_cast<std::size_t>(r.width));
}

using fixtures::e_acute;

INSTANTIATE_TEST_SUITE_P(
    Table, Align,
    testing::Values(
        AlignRow{'L', "ab", 5, ".", "ab..."}, AlignRow{'L', "abcdef", 3, ".", "abc"},
        AlignRow{'L', "abc", 3, ".", "abc"}, AlignRow{'L', "", 2, "-", "--"}, AlignRow{'L', "ab", 0, ".", ""},
        AlignRow{'R', "ab", 5, ".", "...ab"},
        // A long text keeps its first characters when right-aligned too.
        AlignRow{'R', "abcdef", 3, ".", "abc"}, AlignRow{'R', "song.mp3", 4, " ", "song"},
        AlignRow{'C', "ab", 6, "-", "--ab--"},
        // An odd fill character goes to the right.
        AlignRow{'C', "ab", 5, "-", "-ab--"}, AlignRow{'C', "ab", 3, "-", "ab-"},
        AlignRow{'C', "abcdef", 3, "-", "abc"}, AlignRow{'C', "song.mp3", 11, "-", "-song.mp3--"},
        // Characters, not bytes, are counted: é is two bytes and one character.
        AlignRow{'L', e_acute, 3, ".", e_acute + ".."}, AlignRow{'R', "h" + e_acute + "llo", 7, ".", "..h" + e_acute + "llo"},
        AlignRow{'R', "h" + e_acute + "llo", 2, ".", "h" + e_acute},
        AlignRow{'C', e_acute, 4, "*", "*" + e_acute + "**"},
        AlignRow{'L', "a", 3, e_acute, "a" + e_acute + e_acute},
        // A byte that is not valid UTF-8 counts as one character.
        AlignRow{'L', "\xE9", 3, ".", "\xE9.."}, AlignRow{'R', "ab\xE9", 4, " ", " ab\xE9"}));

TEST(CharCount, CountsCodePointsAndStrayBytesAsOne) {
  EXPECT_EQ(CharCount(""), 0u);
  EXPECT_EQ(CharCount("abc"), 3u);
  EXPECT_EQ(CharCount("h\xC3\xA9llo"), 5u);
  EXPECT_EQ(CharCount("\xE2\x82\xAC"), 1u);      // €
  EXPECT_EQ(CharCount("\xF0\x9F\x8E\xB5"), 1u);  // a four-byte character
  EXPECT_EQ(CharCount("\xE9t\xE9"), 3u);         // Latin-1 bytes, not UTF-8
  EXPECT_EQ(PrefixBytes("h\xC3\xA9llo", 2), 3u);
  EXPECT_EQ(FirstChar("\xC3\xA9t\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(FirstChar(""), "");
}

TEST(LetterCase, CapitalizeWordsAfterEveryWordSeparator) {
  struct Row {
    std::string in, expected;
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"song.mp3", "Song.Mp3"},
      {"hello world", "Hello World"},
      {"a!b(c)d,e.f/g:h;i<j>k?l", "A!B(C)D,E.F/G:H;I<J>K?L"},
      // Nothing is lower-cased; the hyphen and the tab are no word separators.
      {"hELLO wORLD", "HELLO WORLD"},
      {"rock-n-roll\tlive", "Rock-n-roll\tlive"},
      // Only ASCII letters change.
      {e_acute + "lan vital", e_acute + "lan Vital"},
      {"ends with.", "Ends With."},
  };
  for (const auto& r : rows) EXPECT_EQ(CapitalizeWords(r.in, WordSeparators), r.expected) << "[" << r.in << "]";
}

TEST(LetterCase, FirstUpperLowerAreAsciiOnly) {
  EXPECT_EQ(CapitalizeFirst(""), "");
  EXPECT_EQ(CapitalizeFirst("song name"), "Song name");
  EXPECT_EQ(CapitalizeFirst(e_acute + "t" + e_acute), e_acute + "t" + e_acute);
  EXPECT_EQ(UpperCase("Caf" + e_acute + " 1a"), "CAF" + e_acute + " 1A");
  EXPECT_EQ(LowerCase("CAF\xC3\x89 X"), "caf\xC3\x89 x");  // É stays
}

TEST(Latin1, ConvertsToUtf8AndBack) {
  EXPECT_EQ(Latin1ToUtf8("Caf\xE9"), "Caf" + e_acute);
  EXPECT_EQ(Latin1ToUtf8("\xFF"), "\xC3\xBF");
  EXPECT_EQ(Latin1ToUtf8("\xA0"), "\xC2\xA0");
  EXPECT_EQ(Latin1ToUtf8("plain"), "plain");

  // Every byte survives the round trip, NUL included.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string utf8 = Latin1ToUtf8(all);
  EXPECT_EQ(CharCount(utf8), 256u);
  bool lossless = false;
  EXPECT_EQ(Utf8ToLatin1(utf8, &lossless), all);
  EXPECT_TRUE(lossless);
}

TEST(Latin1, CharactersOutsideLatin1BecomeQuestionMarks) {
  struct Row {
    std::string utf8, latin1;
    bool lossless;
  };
  const std::vector<Row> rows = {
      {"Caf" + e_acute, "Caf\xE9", true},
      {"5 \xE2\x82\xAC", "5 ?", false},                     // €
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??", false},           // two CJK characters
      {"a\xF0\x9F\x8E\xB5z", "a?z", false},                 // a four-byte character is one '?'
      {"\xE9t\xE9", "\xE9t\xE9", true},                     // stray bytes are taken as Latin-1
      {"", "", true},
  };
  for (const auto& r : rows) {
    bool lossless = !r.lossless;
    EXPECT_EQ(Utf8ToLatin1(r.utf8, &lossless), r.latin1) << "[" << r.utf8 << "]";
    EXPECT_EQ(lossless, r.lossless) << "[" << r.utf8 << "]";
  }
  EXPECT_EQ(Utf8ToLatin1("\xE2\x82\xAC"), "?");  // the flag is optional
}

}  // namespace
