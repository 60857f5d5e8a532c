// Removing entries with the same file name and entries whose files are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Cleanup.h"
#include "ListFixtures.h"

namespace {

using namespace playlist;

// Runs the clean-up calls on small lists and checks both what they return and the rows left in the
// vector, because removal happens in place. Duplicates are judged by EntryName alone, so those
// cases need no files, while availability is looked up on disk and needs a temporary folder.
TEST(RemoveDuplicates, LastOfEachNameStays) {
  struct Row {
    std::string title;
    std::vector<PlayListItem> rows, expected;
  };
  const std::vector<Row> cases = {
      {"four equal names leave the fourth",
       {{"s.mod", "1", "/1"}, {"s.mod", "2", "/2"}, {"s.mod", "3", "/3"}, {"s.mod", "4", "/4"}},
       {{"s.mod", "4", "/4"}}},
      {"folders are not compared",
       {{"a.mod", "1", "/1"}, {"a.mod", "1", "/2"}, {"b.mod", "1", "/1"}},
       {{"a.mod", "1", "/2"}, {"b.mod", "1", "/1"}}},
      {"case counts", {{"A.mod", "1", "/"}, {"a.mod", "1", "/"}}, {{"A.mod", "1", "/"}, {"a.mod", "1", "/"}}},
      {"interleaved groups keep the order of the survivors",
       {{"a", "", "1"}, {"b", "", "1"}, {"a", "", "2"}, {"c", "", "1"}, {"b", "", "2"}, {"", "", "x"}, {"", "", "y"}},
       {{"a", "", "2"}, {"c", "", "1"}, {"b", "", "2"}, {"", "", "y"}}},
      {"no rows", {}, {}},
  };
  for (const auto& c : cases) {
    // The call shrinks the vector it is given, so it works on a copy and c.rows keeps the count
    // from before. The interleaved case has 7 rows and 4 survivors, so 3 must be returned.
    std::vector<PlayListItem> rows = c.rows;
    EXPECT_EQ(RemoveDuplicates(rows), c.rows.size() - c.expected.size()) << c.title;
    EXPECT_EQ(rows, c.expected) << c.title;
  }
}

TEST(RemoveUnavailable, KeepsExistingNonEmptyFilesOnly) {
  fixtures::TempDir dir;
  const std::string folder = dir.path().string();
  dir.write("present.mod", fixtures::Bytes(3, 1));
  dir.write("empty.mod", {});
  dir.write("appeared.xm", fixtures::Bytes(1, 1));
  std::filesystem::create_directory(dir.file("folder.it"));

  std::vector<PlayListItem> rows = {
      {"missing1.mod", "5", folder},
      {"missing2.mod", "file N/A", folder},
      {"present.mod", "3", folder},
      {"empty.mod", "0", folder},
      {"appeared.xm", "file N/A", folder},  // the size column is not looked at
      {"folder.it", "file N/A", folder},
      {"present.mod", "3", folder + "/"},  // a doubled slash still names the file
      {"Present.mod", "3", folder},
  };
  // Picked by index while the list is still whole, since RemoveUnavailable leaves just three rows.
  const std::vector<PlayListItem> expected = {rows[2], rows[4], rows[6]};
  // True marks a row to drop, in row order. The five true values match the 5 removed below.
  EXPECT_EQ(UnavailableMarks(rows), (std::vector<bool>{true, true, false, true, false, true, false, true}));
  EXPECT_EQ(RemoveUnavailable(rows), 5u);
  EXPECT_EQ(rows, expected);
}

}  // namespace
