// Adding names: plain names, list files with nested lists, lists that name
// themselves, and list files that cannot be read or are named pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ListBuilder.h"
#include "ListFile.h"
#include "ListFixtures.h"
#include "../support/WithinDeadline.h"

using namespace std::string_literals;

namespace {

using namespace playlist;
using fixtures::writeText;

// A folder with a.mod (4 bytes) and b.xm (empty).
class ListBuilderTest : public ::testing::Test {
 protected:
  ListBuilderTest() {
    dir.write("a.mod", fixtures::Bytes(4, 1));
    dir.write("b.xm", {});
  }

  std::string file(const std::string& name) const { return dir.file(name); }
  PlayListItem row(const std::string& name, const std::string& size) const { return {name, size, folder}; }
  std::vector<PlayListItem> add(const std::string& name) {
    std::vector<PlayListItem> rows;
    ListBuilder(rows).AddFile(name);
    return rows;
  }

  fixtures::TempDir dir;
  const std::string folder = dir.path().string();
};

TEST_F(ListBuilderTest, PlainNamesBecomeRowsInOrder) {
  std::filesystem::create_directory(file("sub"));
  const std::vector<std::string> names = {file("a.mod"), "", file("missing.it"), file("sub"), file("b.xm"),
                                          file("a.mod")};
  std::vector<PlayListItem> rows;
  ListBuilder(rows).AddFiles(names);
  const std::vector<PlayListItem> expected = {row("a.mod", "4"), row("missing.it", "file N/A"),
                                              row("sub", "file N/A"), row("b.xm", "0"), row("a.mod", "4")};
  EXPECT_EQ(rows, expected);
}

TEST_F(ListBuilderTest, SinkReceivesEachRow) {
  std::vector<std::string> seen;
  ListBuilder builder([&](PlayListItem&& r) { seen.push_back(r.EntryName); });
  builder.AddFile(writeText(dir, "l.m3u", file("b.xm") + "\n" + file("a.mod")));
  builder.AddFile(file("a.mod"));
  EXPECT_EQ(seen, (std::vector<std::string>{"b.xm", "a.mod", "a.mod"}));
}

TEST_F(ListBuilderTest, ListLinesAreAddedInPlaceOfTheList) {
  // Mixed line ends, a blank line, a "#" line (a comment), names with
  // spaces, a relative name (joined to the list's folder), a nested list,
  // and a zero byte that ends the text.
  writeText(dir, "inner.m3u", file("b.xm") + "\r\n" + file(" spaced name .mod ") + "\r\n");
  const std::string outer = writeText(dir, "outer.m3u",
                                      file("a.mod") + "\r\n\r\n#EXTM3U\n" + file("inner.m3u") + "\r" +
                                          "a.mod\n" + file("b.xm") + "\0"s + file("a.mod") + "\r\n");
  const std::vector<PlayListItem> expected = {
      row("a.mod", "4"), row("b.xm", "0"), row(" spaced name .mod ", "file N/A"), row("a.mod", "4"), row("b.xm", "0"),
  };
  EXPECT_EQ(add(outer), expected);
}

TEST_F(ListBuilderTest, OnlySmallLetterListExtensionsAreLists) {
  const std::string text = file("a.mod") + "\r\n";
  for (const std::string name : {"list.M3U", "list.M3u", "list.M3U8", "list.PLS", "list.m3u.txt"}) {
    writeText(dir, name, text);
    EXPECT_EQ(add(file(name)), std::vector<PlayListItem>{row(name, std::to_string(text.size()))}) << name;
  }
  for (const std::string name : {"list.m3u", "list.m3u8"}) {
    writeText(dir, name, text);
    EXPECT_EQ(add(file(name)), std::vector<PlayListItem>{row("a.mod", "4")}) << name;
  }
  writeText(dir, "list.pls", "[playlist]\nFile1=a.mod\n");
  EXPECT_EQ(add(file("list.pls")), std::vector<PlayListItem>{row("a.mod", "4")});
}

TEST_F(ListBuilderTest, ListNamingItselfEnds) {
  // Directly, through a link to itself, and through another list; the rows of
  // every other line stay. The same list twice in a row (not nested) is read
  // twice.
  writeText(dir, "self.m3u", file("a.mod") + "\n" + file("self.m3u") + "\n" + file("b.xm") + "\n");
  ASSERT_EQ(::symlink("linked.m3u", file("alias.m3u").c_str()), 0);
  writeText(dir, "linked.m3u", file("a.mod") + "\n" + file("alias.m3u") + "\n" + dir.path().string() +
                                   "/./linked.m3u\n" + file("b.xm") + "\n");
  writeText(dir, "one.m3u", file("a.mod") + "\n" + file("two.m3u") + "\n" + file("c.it") + "\n");
  writeText(dir, "two.m3u", file("b.xm") + "\n" + file("one.m3u") + "\n" + file("d.s3m") + "\n");
  writeText(dir, "twice.m3u", file("self.m3u") + "\n" + file("self.m3u") + "\n");

  const auto a = row("a.mod", "4"), b = row("b.xm", "0"), c = row("c.it", "file N/A"), d = row("d.s3m", "file N/A");
  EXPECT_EQ(add(file("self.m3u")), (std::vector<PlayListItem>{a, b}));
  EXPECT_EQ(add(file("linked.m3u")), (std::vector<PlayListItem>{a, b}));
  EXPECT_EQ(add(file("alias.m3u")), (std::vector<PlayListItem>{a, b}));
  EXPECT_EQ(add(file("one.m3u")), (std::vector<PlayListItem>{a, b, d, c}));
  EXPECT_EQ(add(file("twice.m3u")), (std::vector<PlayListItem>{a, b, a, b}));
}

TEST_F(ListBuilderTest, UnreadableListThrowsAndKeepsEarlierRows) {
  const std::string missing = file("missing.m3u");
  const std::string outer = writeText(dir, "outer.m3u", file("a.mod") + "\n" + missing + "\n" + file("b.xm") + "\n");
  std::vector<PlayListItem> rows;
  ListBuilder builder(rows);
  try {
    builder.AddFile(outer);
    ADD_FAILURE() << "no error";
  } catch (const ListFileError& e) {
    EXPECT_STREQ(e.what(), ("Cannot open file " + missing).c_str());
  }
  EXPECT_EQ(rows, std::vector<PlayListItem>{row("a.mod", "4")});

  // The lists that were being read are left behind with the error: the same
  // builder reads them again once the missing list exists.
  writeText(dir, "missing.m3u", file("a.mod") + "\n");
  rows.clear();
  builder.AddFile(outer);
  EXPECT_EQ(rows, (std::vector<PlayListItem>{row("a.mod", "4"), row("a.mod", "4"), row("b.xm", "0")}));
}

// A named pipe given as a list, alone or inside another list, fails at once
// like a list that cannot be opened, instead of waiting for a writer. Added
// in a child with a deadline, so that a wait fails the test.
TEST_F(ListBuilderTest, ANamedPipeAsAListFailsAtOnce) {
  const std::string pipe = file("pipe.m3u");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string outer = writeText(dir, "outer.m3u", file("a.mod") + "\n" + pipe + "\n");
  for (const std::string& name : {pipe, outer}) {
    SCOPED_TRACE(name);
    const auto outcome = fixtures::OutcomeWithin(std::chrono::seconds(10), [&]() -> std::string {
      std::vector<PlayListItem> rows;
      try {
        ListBuilder(rows).AddFile(name);
      } catch (const ListFileError& e) {
        return std::string(e.what()) + " after " + std::to_string(rows.size()) + " rows";
      }
      return "no error";
    });
    if (!outcome) {
      ADD_FAILURE() << "adding the list hung or failed otherwise";
      continue;
    }
    EXPECT_EQ(*outcome, "Cannot open file " + pipe + " after " + (name == outer ? "1" : "0") + " rows");
  }
}

}  // namespace

// What a list says of its songs goes with their own rows, counted among
// every row the builder made; not with a nested list's rows.
TEST_F(ListBuilderTest, ListsHintTheirSongsRows) {
  writeText(dir, "inner.m3u", file("b.xm") + "\n");
  const std::string outer = writeText(dir, "outer.m3u8",
                                      "#EXTM3U\n#EXTINF:12,Song A\na.mod\n#EXTINF:5,Not a song\ninner.m3u\n"
                                      "b.xm\n#EXTINF:-1,Title only\nmissing.mod\n");
  std::vector<PlayListItem> rows;
  ListBuilder builder(rows);
  builder.AddFile(file("a.mod"));
  builder.AddFile(outer);
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<ListBuilder::Hint> hints = builder.TakeHints();
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints[0].row, 1u);
  EXPECT_EQ(hints[0].facts, (SongFacts{"Song A", "", "", 12000}));
  EXPECT_EQ(hints[1].row, 4u);
  EXPECT_EQ(hints[1].facts, (SongFacts{"Title only", "", "", -1}));
  EXPECT_TRUE(builder.TakeHints().empty());
}
