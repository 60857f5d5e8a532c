// Name rules with "/" as the only delimiter, file sizes, and the row made for
// a name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ListBuilder.h"
#include "ListFixtures.h"
#include "Names.h"

namespace {

using namespace playlist;

// Checks how a path text is cut into entry, folder and extension, how FullPath joins a row again,
// and how the size on disk becomes the row's size text. The cutting and joining cases work on
// made-up names, while the size tests create real files in a temporary folder. RowFor brings the
// parts together, so its tests rely on the same splitting and size rules as the earlier ones.
TEST(NameRules, SplitNameFolderAndExtension) {
  struct Row {
    std::string name, entry, folder, extension;
  };
  // The last slash separates entry from folder, and the extension runs from the entry's last dot,
  // dot included. So "song.tar.XM" gives ".XM" and "a." gives ".".
  const std::vector<Row> rows = {
      {"/music/a.mod", "a.mod", "/music", ".mod"},
      // A file in the root keeps the slash as its folder; a slash after a
      // slash stays too.
      {"/a.mod", "a.mod", "/", ".mod"},
      {"//a.mod", "a.mod", "//", ".mod"},
      {"a//b.mod", "b.mod", "a//", ".mod"},
      {"a.mod", "a.mod", "", ".mod"},
      {"", "", "", ""},
      {"/", "", "/", ""},
      {"/music/", "", "/music", ""},
      {"music/sub/a", "a", "music/sub", ""},
      {"./a.xm", "a.xm", ".", ".xm"},
      // Dots in folders are not extensions.
      {"/my.music/song", "song", "/my.music", ""},
      {"/my.music/song.tar.XM", "song.tar.XM", "/my.music", ".XM"},
      {"/music/list.M3U", "list.M3U", "/music", ".M3U"},
      {"/music/.m3u", ".m3u", "/music", ".m3u"},
      {"/music/a.", "a.", "/music", "."},
      {"/x/a b .mod ", "a b .mod ", "/x", ".mod "},
      // A colon and a backslash are ordinary characters here.
      {"C:\\Music\\x.mod", "C:\\Music\\x.mod", "", ".mod"},
      {"/m:u/x:y.it", "x:y.it", "/m:u", ".it"},
      {"/m\xC3\xBCsik/\xC3\xA4.mod", "\xC3\xA4.mod", "/m\xC3\xBCsik", ".mod"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(NameOf(r.name), r.entry) << "NameOf(\"" << r.name << "\")";
    EXPECT_EQ(FolderOf(r.name), r.folder) << "FolderOf(\"" << r.name << "\")";
    EXPECT_EQ(ExtensionOf(r.name), r.extension) << "ExtensionOf(\"" << r.name << "\")";
  }
}

// Joining does not undo the split when the folder kept its slash or is empty. "/a.mod" splits into
// "/" and "a.mod", and the added slash makes "//a.mod".
TEST(NameRules, FullPathPutsOneSlashBetweenFolderAndName) {
  struct Row {
    std::string name, fullPath;
  };
  const std::vector<Row> rows = {
      {"/music/a.mod", "/music/a.mod"},
      {"/a.mod", "//a.mod"},
      {"//a.mod", "///a.mod"},
      {"a.mod", "/a.mod"},
      {"music/a.mod", "music/a.mod"},
  };
  // The names need not exist: a missing file only changes the row's size text, which is no part of
  // the path.
  for (const auto& r : rows) EXPECT_EQ(FullPath(RowFor(r.name)), r.fullPath) << r.name;
}

// An empty file gives 0 and whatever is no readable size gives -1, so the two stay distinct.
TEST(FileSize, RegularFilesOnly) {
  fixtures::TempDir dir;
  const std::string file = dir.write("a.mod", fixtures::Bytes(1234, 7));
  const std::string empty = dir.write("empty.mod", {});
  std::filesystem::create_directory(dir.file("folder.mod"));
  ASSERT_EQ(::symlink(file.c_str(), dir.file("link.mod").c_str()), 0);
  // symlink() does not check its target, so a link to a missing file can be made here.
  ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("dangling.mod").c_str()), 0);

  EXPECT_EQ(FileSizeOf(file), 1234);
  EXPECT_EQ(FileSizeOf(empty), 0);
  // The link is followed: 1234 is the target's size, not the length of the link's own text.
  EXPECT_EQ(FileSizeOf(dir.file("link.mod")), 1234);
  EXPECT_EQ(FileSizeOf(dir.file("dangling.mod")), -1);
  EXPECT_EQ(FileSizeOf(dir.file("folder.mod")), -1);
  EXPECT_EQ(FileSizeOf(dir.file("missing.mod")), -1);
  EXPECT_EQ(FileSizeOf(dir.file("A.MOD")), -1) << "names are case-sensitive";
  EXPECT_EQ(FileSizeOf(""), -1);
}

TEST(RowFor, SizeTextOrFileNA) {
  fixtures::TempDir dir;
  const std::string folder = dir.path().string();
  dir.write("a.mod", fixtures::Bytes(1234, 7));
  dir.write("empty.xm", {});
  std::filesystem::create_directory(dir.file("sub"));
  // Sizes past 2^31 need the 64-bit value; a sparse file costs no space.
  const std::string big = dir.write("big.wav", {});
  // As a signed 32-bit number this size would wrap to -1294967296, which is negative like the mark
  // for a missing file.
  ASSERT_EQ(::truncate(big.c_str(), 3'000'000'000), 0);

  EXPECT_EQ(RowFor(dir.file("a.mod")), (PlayListItem{"a.mod", "1234", folder}));
  EXPECT_EQ(RowFor(dir.file("empty.xm")), (PlayListItem{"empty.xm", "0", folder}));
  EXPECT_EQ(RowFor(big), (PlayListItem{"big.wav", "3000000000", folder}));
  EXPECT_EQ(RowFor(dir.file("missing.it")), (PlayListItem{"missing.it", "file N/A", folder}));
  EXPECT_EQ(RowFor(dir.file("sub")), (PlayListItem{"sub", "file N/A", folder}));
  // The path comes back unchanged because the temporary folder is not the root, so its slash was
  // dropped in the split.
  EXPECT_EQ(FullPath(RowFor(dir.file("a.mod"))), dir.file("a.mod"));
}

}  // namespace
