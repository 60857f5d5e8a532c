// List files: splitting text into lines, reading whole files, the exact bytes
// written, round trips, and saves that fail without leaving anything behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ListBuilder.h"
#include "ListFile.h"
#include "ListFixtures.h"

using namespace std::string_literals;

namespace {

using namespace playlist;
using fixtures::readText;
using fixtures::writeText;

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SplitLines, LineEndsZeroByteAndUntrimmedLines) {
  struct Row {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      // CR LF CR LF between two lines is one empty line; LF CR is one too.
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\n\nb\n", {"a", "", "", "b"}},
      // A zero byte ends the text.
      {"a\0b\nc"s, {"a"}},
      {"a\r\0b"s, {"a"}},
      {"\0a"s, {}},
      // Spaces, tabs and a leading "#" belong to the name.
      {" a \n#EXTM3U\n\tb\t\r\n", {" a ", "#EXTM3U", "\tb\t"}},
      {"/m\xC3\xBCsik/\xFF.mod\r\n", {"/m\xC3\xBCsik/\xFF.mod"}},
  };
  for (const auto& r : rows) {
    std::string shown;
    for (const char c : r.text) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\0' ? "\\0" : std::string(1, c);
    EXPECT_EQ(SplitLines(r.text), r.lines) << "text \"" << shown << "\"";
  }
}

TEST(ReadListFile, WholeFileByteForByte) {
  fixtures::TempDir dir;
  std::string text = "first\r\n\0second\xFF"s;
  // Longer than the read loop's first block.
  for (int i = 0; i < 20000; ++i) text += "/music/song " + std::to_string(i) + ".mod\r\n";
  EXPECT_EQ(ReadListFile(writeText(dir, "long.m3u", text)), text);
  EXPECT_EQ(ReadListFile(writeText(dir, "empty.m3u", "")), "");
  // Files that report no size are read to their end as well.
  EXPECT_NE(ReadListFile("/proc/self/status").find("Name:"), std::string::npos);
}

TEST(ReadListFile, FailureNamesTheFile) {
  fixtures::TempDir dir;
  std::filesystem::create_directory(dir.file("folder.m3u"));
  for (const std::string& path : {dir.file("missing.m3u"), dir.file("folder.m3u")}) {
    try {
      ReadListFile(path);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ListFileError& e) {
      EXPECT_STREQ(e.what(), ("Cannot open file " + path).c_str());
      EXPECT_EQ(e.kind(), ListFileError::Kind::Open);
      EXPECT_EQ(e.fileName(), path);
      EXPECT_NE(e.errorCode(), 0);
    }
  }
}

TEST(WriteListFile, ExactBytes) {
  fixtures::TempDir dir;
  struct Row {
    std::vector<PlayListItem> rows;
    std::string bytes;
  };
  const std::vector<Row> cases = {
      {{{"a.mod", "1234", "/music"}, {"b.xm", "file N/A", "/"}}, "/music/a.mod\r\n//b.xm\r\n"},
      {{{"c.it", "0", ""}, {"#x y ", "file N/A", "rel dir"}}, "/c.it\r\nrel dir/#x y \r\n"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListFileText(c.rows), c.bytes);
    const std::string path = dir.file("out.m3u");
    WriteListFile(path, c.rows);
    EXPECT_EQ(readText(path), c.bytes);
  }
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"out.m3u"}) << "no temporary file stays";
}

TEST(WriteListFile, RoundTripLooksSizesUpAnew) {
  fixtures::TempDir dir;
  const std::string folder = dir.path().string();
  dir.write("a.mod", fixtures::Bytes(5, 1));
  const std::vector<PlayListItem> saved = {
      {"a.mod", "file N/A", folder},  // the file has appeared since
      {"gone.xm", "77", folder},      // and this one has gone
      {"a.mod", "5", folder},
  };
  const std::string list = dir.file("list.m3u");
  WriteListFile(list, saved);

  std::vector<PlayListItem> loaded;
  ListBuilder(loaded).AddFile(list);
  const std::vector<PlayListItem> expected = {
      {"a.mod", "5", folder}, {"gone.xm", "file N/A", folder}, {"a.mod", "5", folder}};
  EXPECT_EQ(loaded, expected);
}

TEST(WriteListFile, RootFolderGrowsByOneSlashPerSaveAndLoad) {
  fixtures::TempDir dir;
  const std::string list = dir.file("root.m3u");
  std::vector<PlayListItem> rows = {{"korvalen-no-such-file.mod", "file N/A", "/"}};
  for (const std::string folder : {"//", "///", "////"}) {
    WriteListFile(list, rows);
    rows.clear();
    ListBuilder(rows).AddFile(list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Folder, folder);
    EXPECT_EQ(rows[0].EntryName, "korvalen-no-such-file.mod");
  }
}

TEST(WriteListFile, ReplacesAnExistingFileKeepingItsModeAndLinks) {
  fixtures::TempDir dir;
  const std::string list = writeText(dir, "list.m3u", "old content that is longer than the new\r\n");
  ASSERT_EQ(::chmod(list.c_str(), 0640), 0);
  ASSERT_EQ(::symlink("list.m3u", dir.file("alias.m3u").c_str()), 0);

  const std::vector<PlayListItem> rows = {{"a.mod", "1", "/m"}};
  WriteListFile(dir.file("alias.m3u"), rows);
  EXPECT_EQ(readText(list), "/m/a.mod\r\n");
  struct stat st {};
  ASSERT_EQ(::lstat(list.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::lstat(dir.file("alias.m3u").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "saving through a link keeps the link";
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"alias.m3u", "list.m3u"}));
}

TEST(WriteListFile, FailureLeavesTargetAndFolderUntouched) {
  fixtures::TempDir dir;
  const std::vector<PlayListItem> rows = {{"a.mod", "1", "/m"}};
  // A folder that does not exist: nothing can be created. A target that is a
  // folder: the new file is written in full, then the rename fails and the
  // new file has to be removed again.
  const std::string missing = dir.file("no-such-folder/list.m3u");
  const std::string folderTarget = dir.file("taken.m3u");
  std::filesystem::create_directory(folderTarget);
  writeText(dir, "taken.m3u/inside", "kept");
  for (const std::string& path : {missing, folderTarget}) {
    try {
      WriteListFile(path, rows);
      ADD_FAILURE() << "no error for " << path;
    } catch (const ListFileError& e) {
      EXPECT_STREQ(e.what(), ("Cannot create file " + path).c_str());
      EXPECT_EQ(e.kind(), ListFileError::Kind::Create);
    }
  }
  EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"taken.m3u"});
  EXPECT_EQ(readText(dir.file("taken.m3u/inside")), "kept");
}

}  // namespace
