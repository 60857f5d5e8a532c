// Extracting the module of a game music package: the bytes and name of the
// file written, files that are no package, the cut and broken packages, the
// errors, and the private folder the player extracts into.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "../support/PackageFixtures.h"
#include "../support/WithinDeadline.h"
#include "ExtractFolder.h"
#include "MusicPackage.h"

using namespace std::string_literals;

namespace {

using fixtures::Bytes;
using fixtures::TempDir;
using playback::ExtractPackageModule;
using playback::PackageError;

// The names in `dir`, sorted.
std::set<std::string> Entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to));
}

// A package folder and, inside it, the folder extracted into.
class MusicPackageTest : public ::testing::Test {
 protected:
  MusicPackageTest() { std::filesystem::create_directory(out()); }

  std::string out() const { return dir.file("out"); }
  std::string folder() const { return out() + "/"; }
  // Writes `bytes` as the package `name` and extracts it; checks that
  // nothing but the file extracted (if any) appeared anywhere.
  std::string extract(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.write(name, bytes);
    packages.insert(name);
    const std::string result = ExtractPackageModule(path, folder());
    std::set<std::string> expected = packages;
    expected.insert("out");
    EXPECT_EQ(Entries(dir.path()), expected);
    if (result == path)
      EXPECT_TRUE(Entries(out()).empty());
    else
      EXPECT_EQ(Entries(out()), (std::set<std::string>{result.substr(folder().size())}));
    return result;
  }

  fixtures::Package package() const {
    fixtures::PackageLayout layout;
    layout.module = module;
    return fixtures::buildPackage(layout);
  }

  TempDir dir;
  const Bytes module = fixtures::tinyMod();
  std::set<std::string> packages;
};

struct StartCase {
  const char* name;
  bool repeatImportOffset;
  std::size_t objectHeaderBytes;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class ModuleStart : public MusicPackageTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ModuleStart, TheModuleIsCopiedExactly) {
  fixtures::PackageLayout layout;
  layout.module = module;
  layout.repeatImportOffset = GetParam().repeatImportOffset;
  layout.objectHeaderBytes = GetParam().objectHeaderBytes;
  const std::string result = extract("song.umx", fixtures::buildPackage(layout).bytes);
  EXPECT_EQ(result, folder() + "song.mod");
  EXPECT_TRUE(fixtures::readFile(result) == module);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ModuleStart,
                         ::testing::Values(StartCase{"import_offset_repeated", true, 4},
                                           StartCase{"import_offset_not_repeated", false, 4},
                                           StartCase{"no_object_header", false, 0},
                                           StartCase{"long_object_header", true, 37}),
                         [](const auto& info) { return std::string(info.param.name); });

// The value in front of the module that only looks like the import offset
// when it is read whole: one byte short of it is part of the module.
TEST_F(MusicPackageTest, AnotherValueInFrontOfTheModuleBelongsToIt) {
  fixtures::PackageLayout layout;
  layout.module = module;
  layout.repeatImportOffset = true;
  fixtures::Package package = fixtures::buildPackage(layout);
  const std::size_t repeatAt = package.moduleStart - 4 - layout.objectHeaderBytes;
  package.bytes[repeatAt] ^= 1;
  const std::string result = extract("song.umx", package.bytes);
  EXPECT_TRUE(fixtures::readFile(result) == Slice(package.bytes, package.moduleStart - 4, package.moduleEnd));
}

struct NameCase {
  const char* name;
  std::string package;    // the package's file name
  std::string firstName;  // the first name table entry
  std::string expected;   // the module file's name
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ModuleFileName : public MusicPackageTest, public ::testing::WithParamInterface<NameCase> {};

// The package's file name in small letters up to its first "."; the format's
// ASCII letters and digits, from its first byte above 0x40, in small letters.
// The package itself is opened under its own name, capitals and all.
TEST_P(ModuleFileName, ComesFromThePackageNameAndTheFirstEntry) {
  fixtures::PackageLayout layout;
  layout.module = module;
  layout.names[0] = GetParam().firstName;
  const std::string result = extract(GetParam().package, fixtures::buildPackage(layout).bytes);
  EXPECT_EQ(result, folder() + GetParam().expected);
  EXPECT_TRUE(fixtures::readFile(result) == module);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModuleFileName,
    ::testing::Values(NameCase{"plain", "song.umx", "it", "song.it"},
                      NameCase{"capitals_everywhere", "My.Song.UMX", "S3M", "my.s3m"},
                      NameCase{"upper_case_package", "MUSIC.UMX", "xm", "music.xm"},
                      NameCase{"digit_before_letters", "song.umx", "3dfx", "song.dfx"},
                      NameCase{"length_byte_before_letters", "song.umx", "\x03xm", "song.xm"},
                      NameCase{"digit_inside", "song.umx", "s3m", "song.s3m"},
                      NameCase{"climbs_out", "song.umx", "../../../tmp/evil", "song.tmpevil"},
                      NameCase{"slash_inside", "song.umx", "x/../y", "song.xy"},
                      NameCase{"high_bytes", "song.umx", "\xC3\xA9m\xFF"
                                                         "od\x80",
                               "song.mod"},
                      NameCase{"punctuation", "song.umx", "I t!-_ ~*", "song.it"},
                      NameCase{"only_low_bytes", "song.umx", "\x01\x02 3.", "song."},
                      NameCase{"empty_name", "song.umx", "", "song."},
                      NameCase{"dot_first", ".hidden.umx", "mod", ".mod"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NotPackageCase {
  const char* name;
  std::string file;  // under the test folder; "" for none
  std::function<Bytes(const Bytes& package)> content;
};

void PrintTo(const NotPackageCase& c, std::ostream* os) { *os << c.name; }

class NotAPackage : public MusicPackageTest, public ::testing::WithParamInterface<NotPackageCase> {};

TEST_P(NotAPackage, ThePathComesBackAndNothingIsWritten) {
  fixtures::PackageLayout layout;
  layout.module = module;
  const Bytes package = fixtures::buildPackage(layout).bytes;
  const std::string path = dir.file(GetParam().file);
  if (GetParam().content) dir.write(GetParam().file, GetParam().content(package));
  if (GetParam().file == "folder.umx") std::filesystem::create_directory(path);
  EXPECT_EQ(ExtractPackageModule(path, folder()), path);
  EXPECT_TRUE(Entries(out()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotAPackage,
    ::testing::Values(
        NotPackageCase{"missing", "gone.umx", nullptr}, NotPackageCase{"folder", "folder.umx", nullptr},
        NotPackageCase{"empty", "empty.umx", [](const Bytes&) { return Bytes{}; }},
        NotPackageCase{"other_extension", "song.mod", [](const Bytes& p) { return p; }},
        NotPackageCase{"extension_in_the_folder_name", "dir.umx/song", nullptr},
        NotPackageCase{"shorter_than_the_header", "short.umx", [](const Bytes& p) { return Slice(p, 0, 43); }},
        NotPackageCase{"other_signature",
                       "riff.umx",
                       [](const Bytes& p) {
                         Bytes b = p;
                         b[3] = 0x9F;
                         return b;
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

class NoNameTable : public MusicPackageTest, public ::testing::WithParamInterface<std::int32_t> {};

// Without a name table the module starts at the end of the file: an import
// offset there gives an empty module of no format, one before it no module.
TEST_P(NoNameTable, TheModuleStartsAtTheEnd) {
  fixtures::PackageLayout layout;
  layout.module = module;
  layout.nameCount = GetParam();
  Bytes package = fixtures::buildPackage(layout).bytes;
  EXPECT_THROW(extract("before.umx", package), PackageError);
  EXPECT_TRUE(Entries(out()).empty());

  fixtures::setLE32(package, fixtures::PackageImportOffsetAt, std::uint32_t(package.size()));
  const std::string result = extract("atend.umx", package);
  EXPECT_EQ(result, folder() + "atend.");
  EXPECT_EQ(std::filesystem::file_size(result), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, NoNameTable, ::testing::Values(0, -1, INT32_MIN));

// A name table that the end of the file cuts: the first entry's name so far
// is the format, and the reading ends there however many entries the header
// counts. The module lies in front of the table; the export offset is chosen
// so that the reader's move lands on it.
TEST_F(MusicPackageTest, NameTableCutByTheEnd) {
  struct Case {
    std::string table;  // the bytes at the end of the file
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\x05xmab"s, "song.xmab"},                   // inside the name
      {"xm\0\x10"s, "song.xm"},                    // inside the flags
      {"\x02xm\0\x10\0\x07\0\x03NO"s, "song.xm"},  // inside the second entry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir scratch;
    Bytes bytes(fixtures::PackageHeaderBytes, 0);
    fixtures::setLE32(bytes, 0, 0x9E2A83C1);
    bytes.insert(bytes.end(), module.begin(), module.end());
    const std::size_t importOffset = bytes.size();
    fixtures::setLE32(bytes, fixtures::PackageNameOffsetAt, std::uint32_t(bytes.size()));
    bytes.insert(bytes.end(), c.table.begin(), c.table.end());
    const std::size_t size = bytes.size();
    // end + 2 + (size - export offset - 13) = the module's start
    fixtures::setLE32(bytes, fixtures::PackageExportOffsetAt,
                      std::uint32_t(2 * size + 2 - 13 - fixtures::PackageHeaderBytes));
    fixtures::setLE32(bytes, fixtures::PackageImportOffsetAt, std::uint32_t(importOffset));
    fixtures::setLE32(bytes, fixtures::PackageNameCountAt, 1000000);
    const std::string path = scratch.write("song.umx", bytes);
    const std::string result = ExtractPackageModule(path, scratch.path().string() + "/");
    EXPECT_EQ(result, scratch.file(c.expected));
    EXPECT_TRUE(fixtures::readFile(result) == module);
  }
}

struct ErrorCase {
  const char* name;
  // Changes the package or the folder extracted into; returns the message
  // expected, given the package's path and the folder.
  std::function<std::string(fixtures::Package& package, const std::string& path, std::string& folder)> setUp;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ExtractionError : public MusicPackageTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each error leaves no module file behind, so none can be larger than the
// package.
TEST_P(ExtractionError, ThrowsTheMessageAndLeavesNoFile) {
  fixtures::Package p = package();
  const std::string path = dir.file("song.umx");
  std::string into = folder();
  const std::string expected = GetParam().setUp(p, path, into);
  if (expected.empty()) GTEST_SKIP() << "root reads every file";
  if (!std::filesystem::exists(path)) dir.write("song.umx", p.bytes);
  try {
    ExtractPackageModule(path, into);
    ADD_FAILURE() << "no error";
  } catch (const PackageError& error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
  EXPECT_TRUE(Entries(out()).empty());
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"song.umx", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ExtractionError,
    ::testing::Values(
        ErrorCase{"unreadable_package",
                  [](fixtures::Package& p, const std::string& path, std::string&) -> std::string {
                    if (geteuid() == 0) return "";
                    fixtures::writeModule(path, p.bytes);
                    chmod(path.c_str(), 0);
                    return "Cannot open file " + path;
                  }},
        ErrorCase{"folder_missing",
                  [](fixtures::Package&, const std::string& path, std::string& folder) {
                    folder = path.substr(0, path.rfind('/')) + "/nowhere/";
                    return "Cannot create file " + folder + "song.mod";
                  }},
        ErrorCase{"module_beyond_the_end",
                  [](fixtures::Package& p, const std::string&, std::string&) {
                    fixtures::setLE32(p.bytes, fixtures::PackageImportOffsetAt, std::uint32_t(p.bytes.size() + 1));
                    return std::string("Stream read error");
                  }},
        ErrorCase{"module_of_4_gib",
                  [](fixtures::Package& p, const std::string&, std::string&) {
                    fixtures::setLE32(p.bytes, fixtures::PackageImportOffsetAt, 0xFFFFFFFF);
                    return std::string("Stream read error");
                  }},
        ErrorCase{"module_ends_before_it_starts",
                  [](fixtures::Package& p, const std::string&, std::string&) {
                    // The repeated import offset no longer matches, so the
                    // module would start 4 bytes earlier, and end 1 before.
                    fixtures::setLE32(p.bytes, fixtures::PackageImportOffsetAt, std::uint32_t(p.moduleStart - 5));
                    return std::string("Stream read error");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A write that the system refuses (here: beyond the process's file size
// limit, as on a full disk).
TEST_F(MusicPackageTest, AFailedWriteIsAStreamWriteError) {
  const std::string path = dir.write("song.umx", package().bytes);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string message;
  try {
    ExtractPackageModule(path, folder());
  } catch (const PackageError& error) {
    message = error.what();
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(message, "Stream write error");
  EXPECT_TRUE(Entries(out()).empty());
}

// A second extraction makes the file anew: whatever has the name already,
// even a link to a file elsewhere, is replaced and not written through.
TEST_F(MusicPackageTest, ExtractingAgainReplacesTheFile) {
  const Bytes bytes = package().bytes;
  const std::string first = extract("song.umx", bytes);
  const std::string elsewhere = dir.write("elsewhere", Bytes(10, 'e'));
  packages.insert("elsewhere");
  std::filesystem::remove(first);
  std::filesystem::create_symlink(elsewhere, first);
  const std::string second = extract("song.umx", bytes);
  EXPECT_EQ(second, first);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(second)));
  EXPECT_TRUE(fixtures::readFile(second) == module);
  EXPECT_TRUE(fixtures::readFile(elsewhere) == Bytes(10, 'e'));
}

// --- The folder extracted into ----------------------------------------------

// Sets TMPDIR for one test, or unsets it, and restores it afterwards.
class TmpDirSetting {
 public:
  explicit TmpDirSetting(const char* value) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    value ? setenv("TMPDIR", value, 1) : unsetenv("TMPDIR");
  }
  ~TmpDirSetting() { saved_ ? setenv("TMPDIR", saved_->c_str(), 1) : unsetenv("TMPDIR"); }
  TmpDirSetting(const TmpDirSetting&) = delete;
  TmpDirSetting& operator=(const TmpDirSetting&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(ExtractFolder, PrivateUnderTmpDirAndGoneWithItsContent) {
  TempDir tmp;
  const TmpDirSetting setting(tmp.path().c_str());
  std::string path;
  {
    playback::ExtractFolder folder;
    path = folder.Path();
    ASSERT_TRUE(folder.Exists());
    EXPECT_EQ(path.rfind(tmp.path().string() + "/", 0), 0u) << path;
    EXPECT_EQ(path.back(), '/');
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::filesystem::create_directory(path + "sub");
    tmp.write(path.substr(tmp.path().string().size() + 1) + "sub/file.it", Bytes(5, 1));
    tmp.write(path.substr(tmp.path().string().size() + 1) + "file.xm", Bytes(5, 1));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

TEST(ExtractFolder, RemoveTakesItAwayEarly) {
  TempDir tmp;
  const TmpDirSetting setting(tmp.path().c_str());
  playback::ExtractFolder folder;
  tmp.write(folder.Path().substr(tmp.path().string().size() + 1) + "a.it", Bytes(5, 1));
  folder.Remove();
  EXPECT_FALSE(folder.Exists());
  EXPECT_EQ(folder.Path(), "") << "the old name may be anyone's now";
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

TEST(ExtractFolder, WithoutTmpDirItIsInTmp) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    const TmpDirSetting setting(value);
    playback::ExtractFolder folder;
    EXPECT_TRUE(folder.Exists());
    EXPECT_EQ(folder.Path().rfind("/tmp/", 0), 0u) << folder.Path();
  }
}

// Another user cannot redirect a write: the folder is held open, so a name
// swapped for a link on the way to it (a folder renamed away and a link to a
// folder of someone else's put in its place) changes nothing. The module is
// written into the folder the player made, and removed from it again; the
// other folder stays as it was.
TEST(ExtractFolder, WritesThroughItsDescriptorOnly) {
  TempDir tmp, elsewhere;
  fixtures::PackageLayout layout;
  layout.module = fixtures::tinyMod();
  const std::string package = tmp.write("song.umx", fixtures::buildPackage(layout).bytes);
  const Bytes victim = {'k', 'e', 'e', 'p'};
  elsewhere.write("song.mod", victim);
  playback::ExtractFolder folder(tmp.path().string());
  ASSERT_TRUE(folder.Exists());
  const std::string named = folder.Path().substr(0, folder.Path().size() - 1);
  const std::string moved = tmp.file("moved");
  ASSERT_EQ(::rename(named.c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), named.c_str()), 0);

  const std::string result = ExtractPackageModule(package, folder);
  EXPECT_EQ(result, folder.Path() + "song.mod");
  EXPECT_TRUE(fixtures::readFile(moved + "/song.mod") == layout.module);
  EXPECT_TRUE(fixtures::readFile(elsewhere.file("song.mod")) == victim);
  playback::ExtractedModule(package, result, folder).Remove();
  EXPECT_TRUE(Entries(moved).empty());
  folder.Remove();
  EXPECT_EQ(Entries(elsewhere.path()), (std::set<std::string>{"song.mod"}));
  EXPECT_TRUE(fixtures::readFile(elsewhere.file("song.mod")) == victim);
}

// A temporary folder that other users may write without the sticky bit
// (where they could rename the private folder away and put something in its
// place) is refused; /tmp's kind, with the sticky bit, is not.
TEST(ExtractFolder, RefusesATemporaryFolderThatOthersMayChange) {
  struct Case {
    const char* name;
    std::filesystem::perms mode;
    bool made;
  };
  using std::filesystem::perms;
  for (const Case& c : {Case{"owner only", perms(0700), true}, Case{"open to all, sticky", perms(01777), true},
                        Case{"open to all", perms(0777), false}, Case{"open to the group", perms(0770), false}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string parent = tmp.file("tmp");
    std::filesystem::create_directory(parent);
    std::filesystem::permissions(parent, c.mode);
    playback::ExtractFolder folder(parent);
    EXPECT_EQ(folder.Exists(), c.made);
    EXPECT_EQ(Entries(parent).size(), c.made ? 1u : 0u);
    // A folder below one that others may change is no safer.
    std::filesystem::create_directory(parent + "/inner");
    std::filesystem::permissions(parent + "/inner", perms(0700));
    EXPECT_EQ(playback::ExtractFolder(parent + "/inner").Exists(), c.made);
  }
}

// The folders that players of this user left behind (killed with SIGKILL,
// crashed) are removed when a new one is made; one that a live player holds,
// and whatever merely looks like one, stays.
TEST(ExtractFolder, RemovesWhatDeadPlayersLeftBehind) {
  TempDir tmp;
  const std::string parent = tmp.path().string();
  // A player that lives until it is killed, with a module in its folder.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    ::close(ready[0]);
    playback::ExtractFolder folder(parent);
    const std::string file = folder.Path() + "song.it";
    std::FILE* module = std::fopen(file.c_str(), "w");
    if (module) std::fclose(module);
    if (::write(ready[1], "+", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  const std::set<std::string> heldByTheLiving = Entries(parent);
  ASSERT_EQ(heldByTheLiving.size(), 1u);

  // Left behind: no process holds them. Looking alike: another name, a link.
  for (const char* name : {"korvalen-player-dead01", "korvalen-player-Dead02"}) {
    std::filesystem::create_directory(tmp.file(name));
    tmp.write(std::string(name) + "/song.xm", Bytes(5, 1));
  }
  std::filesystem::create_directory(tmp.file("korvalen-player-longer7"));
  std::filesystem::create_directory(tmp.file("kept"));
  tmp.write("kept/song.s3m", Bytes(5, 1));
  std::filesystem::create_directory_symlink(tmp.file("kept"), tmp.file("korvalen-player-link01"));

  std::set<std::string> expected = heldByTheLiving;
  expected.insert({"korvalen-player-longer7", "kept", "korvalen-player-link01"});
  {
    playback::ExtractFolder folder(parent);
    ASSERT_TRUE(folder.Exists());
    std::set<std::string> now = expected;
    now.insert(folder.Path().substr(parent.size() + 1, folder.Path().size() - parent.size() - 2));
    EXPECT_EQ(Entries(parent), now);
    EXPECT_EQ(Entries(tmp.file("kept")), (std::set<std::string>{"song.s3m"}));
  }
  EXPECT_EQ(Entries(parent), expected);

  // Once its player is dead, the folder it held goes too.
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  { playback::ExtractFolder folder(parent); }
  expected.erase(*heldByTheLiving.begin());
  EXPECT_EQ(Entries(parent), expected);
}

// What the player does when its folder cannot be made under TMPDIR, run in a
// child whose current folder is `work`, as uid 65534 when `asNobody` (the
// child's answer is then "not nobody" when it cannot become that user): the
// folder's state, a plain module passed on as it is, and how extracting a
// package ends.
std::string WithoutTheFolder(const std::string& tmpDir, const std::string& work, const std::string& module,
                             const std::string& package, bool asNobody) {
  const auto outcome = fixtures::OutcomeWithin(std::chrono::seconds(10), [&]() -> std::string {
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) return "not nobody";
    if (chdir(work.c_str()) != 0 || setenv("TMPDIR", tmpDir.c_str(), 1) != 0) return "no setting";
    playback::ExtractFolder folder;
    std::string answer = folder.Exists() || !folder.Path().empty() ? "a folder " + folder.Path() : "no folder";
    answer += ExtractPackageModule(module, folder.Path()) == module ? "; module played" : "; module changed";
    try {
      answer += "; extracted to " + ExtractPackageModule(package, folder.Path());
    } catch (const PackageError& error) {
      answer += "; "s + error.what();
    }
    return answer;
  });
  return outcome ? *outcome : "the child hung or failed";
}

// The player goes on without the folder, and extracting a package fails:
// nothing is written anywhere, neither into the current folder nor into a
// folder of the name the folder would have had, which anyone may have made in
// a shared temporary folder beforehand. TMPDIR is a plain file (no folder can
// be made there, not even by root), or a folder closed to the player, holding
// such a folder open to all. Root makes folders anywhere, so that case runs as
// uid 65534.
TEST(ExtractFolder, ThatCannotBeMadeLeavesNothingWritten) {
  TempDir tmp;
  std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
  fixtures::PackageLayout layout;
  layout.module = fixtures::tinyMod();
  const std::string package = tmp.write("song.umx", fixtures::buildPackage(layout).bytes);
  const std::string module = tmp.write("plain.mod", layout.module);
  const std::string plain = tmp.write("plain", {});
  const std::string work = tmp.file("work");
  std::filesystem::create_directory(work);
  std::filesystem::permissions(work, std::filesystem::perms::all);
  const std::string shared = tmp.file("shared");
  const std::string taken = shared + "/korvalen-player-XXXXXX";
  std::filesystem::create_directories(taken);
  std::filesystem::permissions(taken, std::filesystem::perms::all);
  std::filesystem::permissions(shared, std::filesystem::perms(0555));
  struct Reopen {  // so that the folder can be removed
    std::string path;
    ~Reopen() {
      std::error_code error;
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    }
  } reopen{shared};

  const std::string expected = "no folder; module played; Cannot create file song.mod";
  EXPECT_EQ(WithoutTheFolder(plain, work, module, package, false), expected);
  const std::string closed = WithoutTheFolder(shared, work, module, package, geteuid() == 0);
  if (closed != "not nobody") {
    EXPECT_EQ(closed, expected);
  }
  EXPECT_TRUE(Entries(work).empty());
  EXPECT_TRUE(Entries(taken).empty());
  EXPECT_EQ(Entries(shared), (std::set<std::string>{"korvalen-player-XXXXXX"}));
  EXPECT_EQ(Entries(tmp.path()), (std::set<std::string>{"song.umx", "plain.mod", "plain", "work", "shared"}));
  if (closed == "not nobody") GTEST_SKIP() << "cannot become uid 65534 for the closed folder";
}

}  // namespace
