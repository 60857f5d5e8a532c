// List files: splitting text into lines, reading whole files, refusing pipes,
// devices and files too large for a list, the exact bytes written, round
// trips, saves through links, and saves that fail without leaving anything
// behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ListBuilder.h"
#include "ListEntries.h"
#include "ListFile.h"
#include "ListFixtures.h"
#include "../support/WithinDeadline.h"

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
  std::vector<Row> rows = {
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

// A sparse file of `size` bytes (zeros that take no room on the disk).
std::string SparseFile(const fixtures::TempDir& dir, const std::string& name, std::size_t size) {
  const std::string path = writeText(dir, name, "");
  if (::truncate(path.c_str(), off_t(size)) != 0) throw std::runtime_error("truncate failed for " + path);
  return path;
}

// The outcome of reading `path`, as text: the error's message, file and
// error number, or the size read.
std::string ReadOutcome(const std::string& path) {
  try {
    return "read " + std::to_string(ReadListFile(path).size()) + " bytes";
  } catch (const ListFileError& e) {
    return std::string(e.what()) + " | " + e.fileName() + " | " +
           (e.kind() == ListFileError::Kind::Open ? "open " : "create ") + std::to_string(e.errorCode());
  }
}

// Whatever is no regular file of a sane size is refused as unopenable, at
// once: a named pipe without a writer would keep open() or read() waiting,
// /dev/zero would be read until the memory runs out. Each read runs in a
// child with a deadline, so that a read that hangs fails the test.
TEST(ReadListFile, OnlyARegularFileOfASaneSizeOpens) {
  fixtures::TempDir dir;
  struct Row {
    const char* what;
    std::string path;
    int errorCode;
  };
  const std::string pipe = dir.file("list.m3u");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("x.m3u").c_str()), 0);
  std::filesystem::create_directory(dir.file("folder.m3u"));
  std::vector<Row> rows = {
      {"missing", dir.file("missing.m3u"), ENOENT},
      {"folder", dir.file("folder.m3u"), EISDIR},
      {"named pipe", pipe, EINVAL},
      {"endless device behind a link", dir.file("x.m3u"), EINVAL},
      {"one byte above the bound", SparseFile(dir, "huge.m3u", MaxListFileBytes + 1), EFBIG},
  };
  // Reports no size, as files under /proc do, and holds far more than the
  // bound (8 bytes for each page of the address space).
  if (std::filesystem::exists("/proc/self/pagemap"))
    rows.push_back({"no size told, no end in sight", "/proc/self/pagemap", EFBIG});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto outcome = fixtures::OutcomeWithin(std::chrono::seconds(10), [&] { return ReadOutcome(row.path); });
    if (!outcome) {
      ADD_FAILURE() << "the read hung or failed otherwise";
      continue;
    }
    EXPECT_EQ(*outcome, "Cannot open file " + row.path + " | " + row.path + " | open " + std::to_string(row.errorCode));
  }
}

TEST(ReadListFile, AFileOfTheBoundIsReadWhole) {
  fixtures::TempDir dir;
  const std::string text = ReadListFile(SparseFile(dir, "large.m3u", MaxListFileBytes));
  EXPECT_EQ(text.size(), MaxListFileBytes);
  EXPECT_EQ(text.find_first_not_of('\0'), std::string::npos);
}

TEST(WriteListFile, ExactBytes) {
  fixtures::TempDir dir;
  struct Row {
    std::vector<PlayListItem> rows;
    std::string bytes;
    std::size_t leftOut = 0;  // the last rows, whose names hold a line break
  };
  const std::vector<Row> cases = {
      {{{"a.mod", "1234", "/music"}, {"b.xm", "file N/A", "/"}}, "/music/a.mod\r\n//b.xm\r\n"},
      {{{"c.it", "0", ""}, {"#x y ", "file N/A", "rel dir"}}, "/c.it\r\nrel dir/#x y \r\n"},
      {{}, ""},
      // A line break in a name would read back as two rows: such a row is
      // left out whole, and the others are saved.
      {{{"a.mod", "1", "/m"}, {"new\nline.wav", "1", "/m"}, {"cr\r.it", "1", "/m"}, {"d.xm", "1", "/odd\nfolder"}},
       "/m/a.mod\r\n",
       3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListFileText(c.rows), c.bytes);
    const std::string path = dir.file("out.m3u");
    const std::vector<PlayListItem> leftOut = WriteListFile(path, c.rows);
    EXPECT_EQ(readText(path), c.bytes);
    EXPECT_TRUE(leftOut == std::vector<PlayListItem>(c.rows.end() - std::ptrdiff_t(c.leftOut), c.rows.end()));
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

// A link to a file that does not exist yet makes that file and stays a
// link; a link into a missing folder fails and stays, and no folder is made.
TEST(WriteListFile, ThroughLinksToFilesNotThereYet) {
  fixtures::TempDir dir;
  ASSERT_EQ(::symlink("later.m3u", dir.file("alias.m3u").c_str()), 0);
  ASSERT_EQ(::symlink("gone/list.m3u", dir.file("nowhere.m3u").c_str()), 0);
  const std::vector<PlayListItem> rows = {{"a.mod", "1", "/m"}};

  WriteListFile(dir.file("alias.m3u"), rows);
  EXPECT_EQ(readText(dir.file("later.m3u")), "/m/a.mod\r\n");
  try {
    WriteListFile(dir.file("nowhere.m3u"), rows);
    ADD_FAILURE() << "no error";
  } catch (const ListFileError& e) {
    EXPECT_STREQ(e.what(), ("Cannot create file " + dir.file("nowhere.m3u")).c_str());
  }
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"alias.m3u", "later.m3u", "nowhere.m3u"}));
  for (const char* link : {"alias.m3u", "nowhere.m3u"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is a link no more";
  }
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

// An .m3u8 is written as other players write it, and reads back with its
// titles and lengths; an .m3u stays plain.
TEST(WriteListFile, M3u8WithTitlesAndLengthsRoundTrips) {
  fixtures::TempDir dir;
  const std::vector<PlayListItem> rows = {{"a.mp3", "1", "/m"}, {"b c.flac", "2", "/m/x"}, {"gone.mod", "file N/A", "/"}};
  const std::vector<SongFacts> facts = {{"Song A", "Artist", "", 61500}, {"", "", "", -1}, {"Line\nbreak", "", "", 2000}};
  const std::string m3u8 = dir.file("list.m3u8");
  EXPECT_TRUE(WriteListFile(m3u8, rows, facts).empty());
  EXPECT_EQ(fixtures::readText(m3u8),
            "#EXTM3U\n#EXTINF:62,Song A\n/m/a.mp3\n#EXTINF:-1,b c.flac\n/m/x/b c.flac\n#EXTINF:2,Line break\n//gone.mod\n");
  EXPECT_EQ(ListedSongs(fixtures::readText(m3u8), ListKind::M3u8, dir.path().string()),
            (std::vector<ListedSong>{{"/m/a.mp3", "Song A", 62000}, {"/m/x/b c.flac", "b c.flac", -1},
                                     {"//gone.mod", "Line break", 2000}}));
  const std::string m3u = dir.file("list.m3u");
  WriteListFile(m3u, rows, facts);
  EXPECT_EQ(fixtures::readText(m3u), "/m/a.mp3\r\n/m/x/b c.flac\r\n//gone.mod\r\n");
}
