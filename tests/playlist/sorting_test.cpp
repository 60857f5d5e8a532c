// The list comparison, the shuffle generator, and the merge sort that must end
// with every row present whatever the comparison answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ListFixtures.h"
#include "Sorting.h"

namespace {

using namespace playlist;

std::vector<std::string> Names(const std::vector<PlayListItem>& rows) {
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(r.EntryName);
  return names;
}

std::vector<PlayListItem> RowsNamed(const std::vector<std::string>& names) {
  std::vector<PlayListItem> rows;
  for (const auto& n : names) rows.push_back({n, "1", "/f"});
  return rows;
}

TEST(ListCompare, ByKeyAndDirection) {
  struct Row {
    PlayListItem first, second;
    SortKey key;
    SortDirection direction;
    int expected;
  };
  const PlayListItem small{"B.mod", "9", "/music/Z"};  // capital B, 9 bytes, folder /music/Z
  const PlayListItem large{"a.mod", "10", "/music/a"};
  const auto up = SortDirection::Ascending, down = SortDirection::Descending;
  const std::vector<Row> rows = {
      {small, large, SortKey::Name, up, -1},     {large, small, SortKey::Name, up, +1},
      {small, large, SortKey::Name, down, +1},   {large, small, SortKey::Name, down, -1},
      {small, large, SortKey::Size, up, -1},     {large, small, SortKey::Size, up, +1},
      {small, large, SortKey::Size, down, +1},   {large, small, SortKey::Size, down, -1},
      {small, large, SortKey::Folder, up, -1},   {large, small, SortKey::Folder, up, +1},
      {small, large, SortKey::Folder, down, +1}, {large, small, SortKey::Folder, down, -1},
      // Equal keys answer -1 both ways, in both directions.
      {small, small, SortKey::Name, up, -1},     {small, small, SortKey::Name, down, -1},
      {small, {"x", "9", "y"}, SortKey::Size, up, -1}, {{"x", "9", "y"}, small, SortKey::Size, down, -1},
      {small, {"x", "1", "/music/Z"}, SortKey::Folder, down, -1},
  };
  ShuffleGenerator generator;
  for (const auto& r : rows) {
    EXPECT_EQ(ListCompare(r.first, r.second, r.key, r.direction, generator), r.expected)
        << r.first.EntryName << " vs " << r.second.EntryName << " key " << int(r.key) << " descending "
        << (r.direction == down);
  }
  EXPECT_EQ(generator.State(), 0u) << "only the random key draws";
}

TEST(SortList, NamesByByteValue) {
  // Capitals before small letters, a prefix before the longer name, bytes
  // above 127 (UTF-8) after ASCII.
  const std::vector<std::string> ascending = {"A.mod", "B.mod", "a", "a.mod", "b.mod", "\xC3\xA4.mod"};
  for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
    std::vector<std::string> names = {"b.mod", "\xC3\xA4.mod", "a.mod", "B.mod", "a", "A.mod"};
    std::vector<PlayListItem> rows = RowsNamed(names);
    ShuffleGenerator generator;
    SortList(rows, SortKey::Name, direction, generator);
    std::vector<std::string> expected = ascending;
    if (direction == SortDirection::Descending) std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(Names(rows), expected);
  }
}

TEST(SortList, SizesByNumberAndFoldersByBytes) {
  std::vector<PlayListItem> rows = {
      {"ten", "10", "/b"}, {"na", "file N/A", "/B"}, {"nine", "9", "/a b"}, {"big", "3000000000", "/a"},
      {"zero", "0", "/"},  {"max", "2147483647", "/ab"},
  };
  ShuffleGenerator generator;
  SortList(rows, SortKey::Size, SortDirection::Ascending, generator);
  // Unavailable sizes count as -1; sizes past 32 bits keep their true order.
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"na", "zero", "nine", "ten", "max", "big"}));
  SortList(rows, SortKey::Size, SortDirection::Descending, generator);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"big", "max", "ten", "nine", "zero", "na"}));
  SortList(rows, SortKey::Folder, SortDirection::Ascending, generator);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"zero", "na", "big", "nine", "max", "ten"}));
  EXPECT_EQ(generator.State(), 0u);
}

TEST(SortList, EqualKeysKeepTheirOrderBothWays) {
  for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
    std::vector<PlayListItem> rows = {{"same", "1", "/1"}, {"other", "1", "/2"}, {"same", "1", "/3"},
                                      {"same", "1", "/4"}};
    ShuffleGenerator generator;
    SortList(rows, SortKey::Name, direction, generator);
    std::vector<std::string> folders;
    for (const auto& r : rows) folders.push_back(r.Folder);
    const std::vector<std::string> expected = direction == SortDirection::Ascending
                                                  ? std::vector<std::string>{"/2", "/1", "/3", "/4"}
                                                  : std::vector<std::string>{"/1", "/3", "/4", "/2"};
    EXPECT_EQ(folders, expected);
  }
}

TEST(ShuffleGenerator, DrawsTheTopBitOfTheCongruentialState) {
  ShuffleGenerator generator;
  EXPECT_EQ(generator.State(), 0u);
  std::uint32_t state = 0;
  int ones = 0;
  for (int i = 0; i < 1000; ++i) {
    state = state * 134775813u + 1u;
    const int expected = int((std::uint64_t(state) * 2) >> 32);
    ASSERT_EQ(generator.Draw(), expected) << "draw " << i;
    ASSERT_EQ(generator.State(), state);
    ones += expected;
  }
  EXPECT_GT(ones, 400);
  EXPECT_LT(ones, 600);
  // The first states: 1, then 134775814 = 0x08088406; both draw 0.
  generator.Reset();
  EXPECT_EQ(generator.Draw(), 0);
  EXPECT_EQ(generator.State(), 1u);
  EXPECT_EQ(generator.Draw(), 0);
  EXPECT_EQ(generator.State(), 134775814u);
}

TEST(ShuffleList, ReproducibleFromTheSameStateAndAPermutation) {
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("song" + std::to_string(1000 + i));
  const std::vector<PlayListItem> original = RowsNamed(names);

  ShuffleGenerator generator;
  std::vector<PlayListItem> first = original;
  ShuffleList(first, generator);
  EXPECT_NE(first, original);
  EXPECT_NE(generator.State(), 0u);
  std::vector<std::string> sorted = Names(first);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, names);

  // A fresh generator, and the same one reset, give the same order; the
  // direction does not matter to the random key.
  ShuffleGenerator fresh;
  std::vector<PlayListItem> again = original;
  SortList(again, SortKey::Random, SortDirection::Descending, fresh);
  EXPECT_EQ(again, first);
  const std::uint32_t afterFirst = generator.State();
  generator.Reset();
  again = original;
  ShuffleList(again, generator);
  EXPECT_EQ(again, first);
  EXPECT_EQ(generator.State(), afterFirst);

  // Going on with the same generator gives another order.
  ShuffleList(again, generator);
  EXPECT_NE(again, first);
}

TEST(SortRows, AgreesWithAStableSortForAConsistentComparison) {
  std::mt19937 random(7);
  for (std::size_t size = 0; size < 200; size += 1 + size / 8) {
    std::vector<std::pair<int, int>> rows;  // key, original position
    for (std::size_t i = 0; i < size; ++i) rows.emplace_back(int(random() % 10), int(i));
    auto expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    SortRows(rows, [](const auto& a, const auto& b) { return a.first > b.first ? 1 : -1; });
    EXPECT_EQ(rows, expected) << "size " << size;
  }
}

TEST(SortRows, AnyAnswersKeepEveryRowOnce) {
  // Answers at random (including 0 and large values), always "after", always
  // "before": the sort must end, stay in bounds (ASan checks that) and keep a
  // permutation, in at most n * ceil(log2 n) comparisons.
  std::mt19937 random(12345);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 130; ++n) sizes.push_back(n);
  for (const std::size_t n : {255u, 256u, 257u, 1000u, 1023u, 1025u, 4099u}) sizes.push_back(n);
  const std::vector<int> answers = {-1, 1, 0, -7, 1 << 30};
  for (const std::size_t n : sizes) {
    for (int mode = 0; mode < 3; ++mode) {
      std::vector<int> rows(n);
      std::iota(rows.begin(), rows.end(), 0);
      std::shuffle(rows.begin(), rows.end(), random);
      std::size_t calls = 0;
      SortRows(rows, [&](int a, int b) {
        ++calls;
        EXPECT_TRUE(a >= 0 && std::size_t(a) < n && b >= 0 && std::size_t(b) < n && a != b);
        return mode == 0 ? answers[random() % answers.size()] : mode == 1 ? 1 : -1;
      });
      std::size_t log = 0;
      while ((std::size_t(1) << log) < n) ++log;
      EXPECT_LE(calls, n * log) << "size " << n;
      std::sort(rows.begin(), rows.end());
      std::vector<int> all(n);
      std::iota(all.begin(), all.end(), 0);
      ASSERT_EQ(rows, all) << "size " << n << " mode " << mode;
    }
  }
}

}  // namespace
