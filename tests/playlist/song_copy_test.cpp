// Copying song files: the bytes and the time copied, destinations that are
// folders, missing or links (also links to files or folders that do not
// exist), a destination that is the source itself under another name, and
// failures that leave the folder as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ListFixtures.h"
#include "SongCopy.h"

namespace {

using namespace playlist;
using fixtures::readText;
using fixtures::writeText;

constexpr struct timespec SongTime = {1000000000, 123456789};

// Bytes that differ from block to block, zero bytes included.
std::string SongBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 65536) % 251);
  return bytes;
}

std::string WriteSong(const fixtures::TempDir& dir, const std::string& name, std::size_t size) {
  const std::string path = writeText(dir, name, SongBytes(size));
  const struct timespec times[2] = {SongTime, SongTime};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
  return path;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("no " + path);
  return st;
}

// Every entry under `folder` by its name relative to it: a file with its
// bytes, a folder, a link with the name it holds.
std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink())
      entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "folder";
    else
      entries[name] = readText(entry.path());
  }
  return entries;
}

TEST(CopySongFile, BytesAndModificationTime) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Around the size of the copy's block, and several blocks with a rest.
  for (const std::size_t size : {0, 1, 65535, 65536, 65537, 3 * 65536 + 17}) {
    fixtures::TempDir dir;
    const std::string source = WriteSong(dir, "song.mod", size);
    ASSERT_EQ(::chmod(source.c_str(), 0751), 0);
    const std::string destination = dir.file("copy.mod");

    EXPECT_EQ(CopySongFile(source, destination), destination);
    EXPECT_EQ(readText(destination), SongBytes(size)) << "size " << size;
    const struct stat st = StatOf(destination);
    EXPECT_EQ(st.st_mtim.tv_sec, SongTime.tv_sec) << "size " << size;
    EXPECT_EQ(st.st_mtim.tv_nsec, SongTime.tv_nsec) << "size " << size;
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "the mode of a new file, not the source's";
    EXPECT_EQ(Contents(dir.path()).size(), 2u) << "no temporary file stays";
  }
}

TEST(CopySongFile, FoldersMissingFoldersExistingFilesAndLinks) {
  struct Row {
    std::string destination;
    std::string written;  // the name returned
    std::string holder;   // the plain file that holds the copy
  };
  const std::vector<Row> rows = {
      {"box", "box/song.mod", "box/song.mod"},
      {"box/", "box/song.mod", "box/song.mod"},
      {"new/deeper/copy.mod", "new/deeper/copy.mod", "new/deeper/copy.mod"},
      {"new/deeper/", "new/deeper/song.mod", "new/deeper/song.mod"},
      // A longer file is replaced, not overwritten in place.
      {"old.mod", "old.mod", "old.mod"},
      // Links lead to the file that gets the copy, made when it does not
      // exist yet; every link stays as it was.
      {"old-alias.mod", "old-alias.mod", "old.mod"},
      {"dangling.mod", "dangling.mod", "later.mod"},
      {"chain.mod", "chain.mod", "later.mod"},
      {"into-box.mod", "into-box.mod", "box/later.mod"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.destination);
    fixtures::TempDir dir;
    const std::string source = WriteSong(dir, "song.mod", 1000);
    std::filesystem::create_directory(dir.file("box"));
    writeText(dir, "old.mod", SongBytes(5000) + "old");
    const std::map<std::string, std::string> links = {{"old-alias.mod", "old.mod"},
                                                      {"dangling.mod", "later.mod"},
                                                      {"chain.mod", "dangling.mod"},
                                                      {"into-box.mod", dir.file("box/later.mod")}};
    for (const auto& [name, target] : links) ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0);

    EXPECT_EQ(CopySongFile(source, dir.file(row.destination)), dir.file(row.written));
    const auto contents = Contents(dir.path());
    // What a name is, briefly: nothing, a link, a folder or a file.
    const auto entry = [&](const std::string& name) -> std::string {
      const auto found = contents.find(name);
      if (found == contents.end()) return "nothing";
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(dir.file(name))) || found->second == "folder")
        return found->second;
      return found->second == SongBytes(1000) ? "the copy" : "another file";
    };
    EXPECT_EQ(entry(row.holder), "the copy") << row.holder;
    EXPECT_EQ(StatOf(dir.file(row.written)).st_mtim.tv_sec, SongTime.tv_sec);
    for (const auto& [name, target] : links) EXPECT_EQ(entry(name), "link to " + target);
    for (const auto& [name, content] : contents)
      EXPECT_EQ(name.find(".korvalen-copy"), std::string::npos) << "left behind: " << name;
  }
}

// How a failure is reported: the kind, and the file named in the message
// (relative to the test's folder), if any.
struct Failure {
  CopyError::Kind kind;
  std::string named;
};

std::string MessageOf(const fixtures::TempDir& dir, const Failure& failure) {
  switch (failure.kind) {
    case CopyError::Kind::Open:
      return "Cannot open file " + dir.file(failure.named);
    case CopyError::Kind::Create:
      return "Cannot create file " + dir.file(failure.named);
    case CopyError::Kind::Read:
      return "Stream read error";
    case CopyError::Kind::Write:
      return "Stream write error";
  }
  return {};
}

// Runs a copy that has to fail as `expected`; the folder's contents and the
// source's inode stay as they were.
void ExpectFailure(const fixtures::TempDir& dir, const std::string& source, const std::string& destination,
                   const Failure& expected) {
  SCOPED_TRACE(source + " -> " + destination);
  const auto before = Contents(dir.path());
  const ino_t songInode = StatOf(dir.file("song.mod")).st_ino;
  try {
    CopySongFile(dir.file(source), dir.file(destination));
    ADD_FAILURE() << "no error";
  } catch (const CopyError& e) {
    EXPECT_EQ(e.what(), MessageOf(dir, expected));
    EXPECT_EQ(e.kind(), expected.kind);
    EXPECT_NE(e.errorCode(), 0);
  }
  EXPECT_EQ(Contents(dir.path()), before);
  EXPECT_EQ(StatOf(dir.file("song.mod")).st_ino, songInode) << "the source was replaced";
}

TEST(CopySongFile, FailuresLeaveEverythingAsItWas) {
  using Kind = CopyError::Kind;
  struct Row {
    std::string source;
    std::string destination;
    Failure expected;
  };
  const std::vector<Row> rows = {
      // Nothing is made for a source that cannot be opened, not even the
      // missing folder.
      {"missing.mod", "new/copy.mod", {Kind::Open, "missing.mod"}},
      // The source itself, under its own and other names.
      {"song.mod", "song.mod", {Kind::Create, "song.mod"}},
      {"song.mod", "hard.mod", {Kind::Create, "hard.mod"}},
      {"song.mod", "alias.mod", {Kind::Create, "alias.mod"}},
      {"alias.mod", "song.mod", {Kind::Create, "song.mod"}},
      {"song.mod", "shelf/../song.mod", {Kind::Create, "shelf/../song.mod"}},
      {"song.mod", ".", {Kind::Create, "./song.mod"}},
      {"song.mod", "", {Kind::Create, "song.mod"}},
      // A folder of the source's name in the destination folder; a folder
      // that cannot be made under a plain file.
      {"song.mod", "shelf", {Kind::Create, "shelf/song.mod"}},
      {"song.mod", "plain.txt/sub/copy.mod", {Kind::Create, "plain.txt/sub/copy.mod"}},
      // A source that cannot be read: the old file stays.
      {"shelf", "old.mod", {Kind::Read, ""}},
      // A link into a folder that does not exist, and links that lead on for
      // ever: the link stays, and no folder is made for it.
      {"song.mod", "nowhere.mod", {Kind::Create, "nowhere.mod"}},
      {"song.mod", "loop.mod", {Kind::Create, "loop.mod"}},
  };
  for (const auto& row : rows) {
    fixtures::TempDir dir;
    WriteSong(dir, "song.mod", 70000);
    ASSERT_EQ(::link(dir.file("song.mod").c_str(), dir.file("hard.mod").c_str()), 0);
    ASSERT_EQ(::symlink("song.mod", dir.file("alias.mod").c_str()), 0);
    ASSERT_EQ(::symlink("gone/song.mod", dir.file("nowhere.mod").c_str()), 0);
    ASSERT_EQ(::symlink("loop.mod", dir.file("loop.mod").c_str()), 0);
    writeText(dir, "old.mod", "old");
    writeText(dir, "plain.txt", "plain");
    std::filesystem::create_directories(dir.file("shelf/song.mod"));
    ExpectFailure(dir, row.source, row.destination, row.expected);
  }
}

// Lowers the largest file size this process may write, so that a write fails
// with EFBIG instead of raising SIGXFSZ; the old limit and signal action come
// back at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &old_) != 0) throw std::runtime_error("getrlimit failed");
    oldAction_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = old_;
    lowered.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldAction_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*oldAction_)(int) = SIG_DFL;
};

TEST(CopySongFile, WriteFailureKeepsTheOldFile) {
  fixtures::TempDir dir;
  WriteSong(dir, "song.mod", 100001);
  writeText(dir, "old.mod", "old");
  // The limit falls one byte short of the song's end, inside its second
  // block: that block's write comes back short, and writing the one byte
  // left fails with EFBIG.
  const FileSizeLimit limit(100000);
  ExpectFailure(dir, "song.mod", "old.mod", {CopyError::Kind::Write, ""});
}

}  // namespace
