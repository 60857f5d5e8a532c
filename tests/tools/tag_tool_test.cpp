// korvalen-tag seen from outside: the built tool runs as a child process on
// small files made here, and its exact output, messages, exit codes and the
// bytes it leaves in the files are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/MpegFixtures.h"
#include "../support/TimeFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::TempDir;

using fixtures::ReadText;
using fixtures::ToolRun;

// Runs the tool with `args`; in `workDir` when one is given.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& workDir = {}) {
  // Both fields and child handling live in the shared fixtures; an empty `workDir` is handed on as
  // it is, and the tests that use full paths rely on that default.
  fixtures::RunOptions options;
  options.workDir = workDir;
  return fixtures::RunProgram(KORVALEN_TAG_TOOL, args, options);
}

// 100 frames of MPEG 1.0 Layer III, 128 kbit/s, 44100 Hz, joint stereo:
// 41700 bytes, 417 a frame.
Bytes Audio() { return fixtures::frames(fixtures::Mpeg1Layer3(), 417, 100); }

// A tag with a Latin-1 "é" (0xE9) in its comment.
fixtures::Id3v1 SongTag() { return {"Song", "Band", "Album", "2001", "Caf\xE9", 7, 17}; }

// 41700 bytes of audio plus the 128 of an ID3v1 tag give the 41828 that the block test expects as
// length.
Bytes Tagged() { return fixtures::concat({Audio(), SongTag().bytes()}); }

// Seven bytes of junk before the first frame, no tag.
Bytes UntaggedWithJunk() { return fixtures::concat({Bytes(7, 'j'), Audio()}); }

// A Xing block counting 1000 frames in the first of four frames, no tag.
Bytes Vbr() { return fixtures::xingFile(fixtures::Mpeg1Layer3(), 417, 36, 1, 1000, 3); }

// The search goes on after the inserted text, so a replacement that itself holds `from` is not
// replaced again. `from` must not be empty: an empty string is found at every position and the
// loop would never end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- The block of facts -----------------------------------------------------

struct BlockCase {
  // Used three times: as the file's name on disk, as the test's name once ".mp3" is gone, and as
  // the title the tool shows for a file without a tag. Changing it means changing `expected` too.
  const char* name;
  // A function rather than the bytes themselves, so the file's content is built when the test runs
  // and not while the cases are registered.
  Bytes (*make)();
  const char* expected;  // "@" stands for the file's path
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter;
// without it a failing case would be shown as raw bytes of the struct.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockTest : public testing::TestWithParam<BlockCase> {};

// The whole output is compared, so a field that is added, renamed or moved in the block fails
// every case here.
TEST_P(BlockTest, PrintsExactBlock) {
  const BlockCase& c = GetParam();
  TempDir dir;
  std::string path = dir.write(c.name, c.make());
  ToolRun run = RunTool({path});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, Replace(c.expected, "@", path));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BlockTest,
    testing::Values(BlockCase{"tagged.mp3", Tagged,
                              "file: @\nvalid: yes\nversion: 1\nlayer: 3\nsample_rate: 44100\nbit_rate: 128\nmode: 1\n"
                              "duration: 2\nframe_size: 417\nfirst_valid_header: 0\nlength: 41828\npadding: 0\n"
                              "copyright: no\noriginal: yes\nerror_protection: no\nhas_tag: yes\ntitle: Song\n"
                              "artist: Band\nalbum: Album\nyear: 2001\ncomment: Café\ntrack: 7\ngenre: 17\n\n"},
                    // Without a tag the analysis shows the file name as title and its
                    // stand-ins elsewhere; the year's four spaces print as nothing.
                    BlockCase{"untagged.mp3", UntaggedWithJunk,
                              "file: @\nvalid: yes\nversion: 1\nlayer: 3\nsample_rate: 44100\nbit_rate: 128\nmode: 1\n"
                              "duration: 2\nframe_size: 417\nfirst_valid_header: 7\nlength: 41707\npadding: 0\n"
                              "copyright: no\noriginal: yes\nerror_protection: no\nhas_tag: no\ntitle: untagged.mp3\n"
                              "artist: [notag]\nalbum: [notag]\nyear: \ncomment: [notag]\ntrack: 0\ngenre: 255\n\n"},
                    // 1152 / 44100 s * 1000 frames = 26.1 s; 1668 bytes / 1000 frames.
                    BlockCase{"vbr.mp3", Vbr,
                              "file: @\nvalid: yes\nversion: 1\nlayer: 3\nsample_rate: 44100\nbit_rate: -1\nmode: 1\n"
                              "duration: 26\nframe_size: 1\nfirst_valid_header: 0\nlength: 1668\npadding: 0\n"
                              "copyright: no\noriginal: yes\nerror_protection: no\nhas_tag: no\ntitle: vbr.mp3\n"
                              "artist: [notag]\nalbum: [notag]\nyear: \ncomment: [notag]\ntrack: 0\ngenre: 255\n\n"}),
    [](const testing::TestParamInfo<BlockCase>& info) { return Replace(info.param.name, ".mp3", ""); });

// The tool is started inside the directory and given only the bare name, so the full path in its
// output must come from the tool itself.
TEST(TagTool, RelativeNameAfterDoubleDashShowsAbsolutePath) {
  TempDir dir;
  dir.write("-dash.mp3", Tagged());
  ToolRun run = RunTool({"--", "-dash.mp3"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // rfind with position 0 can only match at the very start, which makes this a prefix test. The
  // rest of the block is covered by the block test.
  EXPECT_EQ(run.out.rfind("file: " + dir.file("-dash.mp3") + "\nvalid: yes\n", 0), 0u) << run.out;

  // Without "--" the name reads as an unknown option.
  EXPECT_EQ(RunTool({"-dash.mp3"}, dir.path().string()).exitCode, 2);
}

// --- Files that fail ----------------------------------------------------------

struct BadFileCase {
  // Becomes the test's name with each "-" turned into "_", since GoogleTest does not accept dashes
  // there.
  const char* label;
  // Puts the bad entry into `dir` and returns its path.
  std::string (*make)(const TempDir& dir);
  const char* message;                  // after "korvalen-tag: PATH: "
  std::vector<std::string> blockLines;  // empty: no block is printed
};

// Shared by two cases below, a file with one frame only and a Xing block without a frame count:
// the tool gives the same message for both.
constexpr const char* StoppedEarly =
    "the analysis stopped early (the file ends after its first frame, a Xing block without frame count, or a "
    "read error)";

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.label; }

class BadFileTest : public testing::TestWithParam<BadFileCase> {};

// The bad file comes first: the good one after it is still shown, and the
// run ends with exit code 1.
TEST_P(BadFileTest, MessageNamesFileAndOthersGoOn) {
  // The cases differ in whether a block is printed for the bad file, so its part of the output is
  // cut out first and then checked on its own.
  const BadFileCase& c = GetParam();
  TempDir dir;
  std::string good = dir.write("good.mp3", Tagged());
  std::string bad = c.make(dir);
  // A run with the good file alone supplies the reference text, so this test does not repeat the
  // block's layout.
  ToolRun goodAlone = RunTool({good});
  ASSERT_EQ(goodAlone.exitCode, 0);

  ToolRun run = RunTool({bad, good});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "korvalen-tag: " + bad + ": " + c.message + "\n");
  // Has to stop the test when it fails: the sizes are unsigned, so a shorter output would make the
  // subtraction below wrap round to a huge length.
  ASSERT_GE(run.out.size(), goodAlone.out.size());
  // The good file comes last, so its block is the tail of the output; whatever stands before that
  // tail belongs to the bad file.
  std::string badOut = run.out.substr(0, run.out.size() - goodAlone.out.size());
  EXPECT_EQ(run.out.substr(badOut.size()), goodAlone.out);
  if (c.blockLines.empty()) {
    EXPECT_EQ(badOut, "");
  } else {
    EXPECT_EQ(badOut.rfind("file: " + bad + "\n", 0), 0u) << badOut;
    // The newlines on both sides make this match a whole line: "length: 0" is not satisfied by a
    // line such as "length: 01" or "xlength: 0".
    for (const auto& line : c.blockLines) EXPECT_TRUE(Contains(badOut, "\n" + line + "\n")) << line << "\n" << badOut;
    // Each block closes with an empty line, and a block cut short by a failed analysis must do so
    // too, or the next file's block would run into it.
    EXPECT_TRUE(badOut.ends_with("\n\n")) << badOut;
  }
}

// In the text case no header is found in 1000 bytes and first_valid_header shows 1001, one more
// than the length. Missing files and folders have no block lines, so nothing may reach stdout for
// them. The lambdas capture nothing, which lets them convert to the plain function pointer in the
// struct.
INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(BadFileCase{"missing", [](const TempDir& d) { return d.file("missing.mp3"); }, "no such file", {}},
                    BadFileCase{"folder",
                                [](const TempDir& d) {
                                  // The name ends in ".mp3" like the others, so the refusal must
                                  // come from the kind of entry and not from its name.
                                  std::filesystem::create_directory(d.file("folder.mp3"));
                                  return d.file("folder.mp3");
                                },
                                "not a regular file",
                                {}},
                    BadFileCase{"text",
                                [](const TempDir& d) { return d.write("text.mp3", Bytes(1000, 'x')); },
                                "holds no MPEG audio",
                                {"valid: no", "first_valid_header: 1001", "length: 1000", "has_tag: no",
                                 "title: [notag]", "genre: 255"}},
                    // Too short to analyse: the analysis reports success but finds nothing.
                    BadFileCase{"five-bytes",
                                [](const TempDir& d) {
                                  return d.write("five.mp3", Bytes{0xFF, 0xFB, 0x90, 0x44, 0});
                                },
                                "holds no MPEG audio",
                                {"valid: no", "length: 0", "bit_rate: 0"}},
                    // A frame found, but the analysis fails after it: the facts show as
                    // far as they were gathered.
                    BadFileCase{"single-frame",
                                [](const TempDir& d) {
                                  // One frame of 417 bytes and then the end of the file: the
                                  // header is valid and the length known, yet the run still counts
                                  // as failed.
                                  return d.write("single.mp3", fixtures::frames(fixtures::Mpeg1Layer3(), 417, 1));
                                },
                                StoppedEarly,
                                {"valid: yes", "length: 417", "first_valid_header: 0", "has_tag: no"}},
                    BadFileCase{"xing-without-frame-count",
                                [](const TempDir& d) {
                                  // The two zeros stand where Vbr() passes 1 and 1000, so the
                                  // block is present but gives no frame count. The bit rate still
                                  // shows as -1, while the duration stays 0.
                                  return d.write("xing.mp3",
                                                 fixtures::xingFile(fixtures::Mpeg1Layer3(), 417, 36, 0, 0, 3));
                                },
                                StoppedEarly,
                                {"valid: yes", "bit_rate: -1", "duration: 0"}}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return Replace(info.param.label, "-", "_"); });

TEST(TagTool, UnreadableFileGivesSystemMessage) {
  // Permission bits do not stop root from reading, so the expected error would not occur there.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  std::string path = dir.write("locked.mp3", Tagged());
  // The mode can only be taken away after the file has been written. No block is expected below,
  // unlike for files that can be read but hold no audio.
  chmod(path.c_str(), 0);
  ToolRun run = RunTool({path});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  // The text comes from strerror and not from a literal, so the check follows the platform's own
  // wording for EACCES.
  EXPECT_EQ(run.err, "korvalen-tag: " + path + ": " + std::strerror(EACCES) + "\n");
}

// --- Templates ----------------------------------------------------------------

TEST(TagTool, FormatPrintsOneExpansionPerFile) {
  TempDir dir;
  std::string tagged = dir.write("tagged.mp3", Tagged());
  std::string untagged = dir.write("untagged.mp3", UntaggedWithJunk());
  std::string vbr = dir.write("vbr.mp3", Vbr());
  // A fixed change time, so the file date shows in the tool's fixed formats.
  std::tm local = fixtures::LocalTm(2003, 4, 5, 6, 7, 8);
  // mktime reads the fields as local time. The expected output shows the same local time again, so
  // the test does not depend on the time zone of the machine.
  const std::time_t stamp = std::mktime(&local);
  // Done after all three files are written, because writing a file sets its change time anew.
  for (const auto& path : {tagged, untagged, vbr}) fixtures::setFileTime(path, stamp);

  // The template holds no newline at its end, yet each expected expansion ends with one, so the
  // tool adds it. The expansions come in the order of the arguments.
  ToolRun run =
      RunTool({"--format", "%FN,T%|%T,T%|%A,T%|%BR%|%DF%%NL%%GNR%|%233%|%FD,T% %FT,T%", tagged, untagged, vbr});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // Templates show some facts differently from the block: a missing title is "Unknown Title" and
  // not the file name, and the bit rate of the Xing file is "VBR" and not -1. The play time fills
  // eight columns and the genre code three, hence the leading spaces in "    0:02" and " 17". Code
  // 233 comes out as "é" in UTF-8.
  EXPECT_EQ(run.out,
            "tagged.mp3|Song|Band|128|    0:02\r\n 17|é|2003-04-05 06:07:08\n"
            "untagged.mp3|Unknown Title|Unknown Artist|128|    0:02\r\n255|é|2003-04-05 06:07:08\n"
            "vbr.mp3|Unknown Title|Unknown Artist|VBR|    0:26\r\n255|é|2003-04-05 06:07:08\n");
}

// --- Writing and removing the tag --------------------------------------------

struct WriteCase {
  const char* label;
  // Chooses between Tagged() and Audio() as the starting file, so a case either changes an
  // existing tag or has one appended.
  bool startTagged;
  std::vector<std::string> options;
  // The complete tag, including fields the options do not mention: those must keep their old
  // value, or be empty when there was no tag (track 0, genre 255).
  fixtures::Id3v1 expectedTag;
  std::vector<std::string> expectedLines;  // among the block printed after the write
  // Compared exactly, so an empty string means that no warning may appear. Warnings do not change
  // the exit code, which is 0 in every case.
  std::string expectedErr;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.label; }

class WriteTest : public testing::TestWithParam<WriteCase> {};

// The file ends with exactly the expected tag, the audio before it is
// untouched, and the tool prints the file as a fresh read shows it.
TEST_P(WriteTest, RoundTrip) {
  const WriteCase& c = GetParam();
  TempDir dir;
  std::string path = dir.write("song.mp3", c.startTagged ? Tagged() : Audio());
  std::vector<std::string> args = c.options;
  args.push_back(path);
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, c.expectedErr);
  // Comparing the whole file also shows that an old tag is replaced: a second tag appended after
  // it would make the file 128 bytes too long.
  EXPECT_EQ(fixtures::readFile(path), fixtures::concat({Audio(), c.expectedTag.bytes()}));
  // A second run without options only reads the file, so its output shows what was really stored
  // and not what the first run still had in memory.
  ToolRun reread = RunTool({path});
  EXPECT_EQ(run.out, reread.out);
  EXPECT_TRUE(Contains(run.out, "\nhas_tag: yes\n")) << run.out;
  for (const auto& line : c.expectedLines)
    EXPECT_TRUE(Contains(run.out, "\n" + line + "\n")) << line << "\n" << run.out;
}

// Genre names match in any letter case: "hArD rOcK" is stored as 79. The second case gives its
// fields as one string with newlines, which also fixes their order. "\xC7" and "a" are separate
// literals because a hex escape takes every hex digit that follows, and "a" is one. The long title
// has 30 ASCII characters and then "éé", so the cut at 30 drops both; "20011" is cut to "2001".
INSTANTIATE_TEST_SUITE_P(
    Tags, WriteTest,
    testing::Values(WriteCase{"keeps-fields-not-given",
                              true,
                              {"--title", "New", "--artist=Other", "--genre", "hArD rOcK"},
                              {"New", "Other", "Album", "2001", "Caf\xE9", 7, 79},
                              {"title: New", "artist: Other", "album: Album", "year: 2001", "comment: Café", "track: 7",
                               "genre: 79"},
                              ""},
                    // No stand-in of the analysis ("[notag]", the file name) is written.
                    WriteCase{"untagged-starts-empty",
                              false,
                              {"--title", "Only"},
                              {"Only", "", "", "", "", 0, 255},
                              {"title: Only\nartist: \nalbum: \nyear: \ncomment: \ntrack: 0\ngenre: 255"},
                              ""},
                    WriteCase{"latin1-every-field",
                              false,
                              {"--title", "Café", "--artist", "Björk", "--album", "Ça", "--year", "1999", "--comment",
                               "naïve", "--track", "12", "--genre", "0"},
                              {"Caf\xE9", "Bj\xF6rk",
                               "\xC7"
                               "a",
                               "1999", "na\xEFve", 12, 0},
                              {"title: Café", "artist: Björk", "album: Ça", "comment: naïve", "track: 12", "genre: 0"},
                              ""},
                    WriteCase{"genre-code-and-empty-text",
                              true,
                              {"--genre", "255", "--album", "", "--track", "0"},
                              {"Song", "Band", "", "2001", "Caf\xE9", 0, 255},
                              {"album: ", "track: 0", "genre: 255"},
                              ""},
                    WriteCase{"long-texts-cut",
                              false,
                              {"--title", "123456789012345678901234567890éé", "--year", "20011"},
                              {"123456789012345678901234567890", "", "", "2001", "", 0, 255},
                              {"title: 123456789012345678901234567890", "year: 2001"},
                              "korvalen-tag: warning: --title is longer than 30 characters; it is cut to "
                              "'123456789012345678901234567890'\n"
                              "korvalen-tag: warning: --year is longer than 4 characters; it is cut to '2001'\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return Replace(info.param.label, "-", "_"); });

TEST(TagTool, LatinOneTextLandsAsOneByte) {
  TempDir dir;
  std::string path = dir.write("song.mp3", Audio());
  ToolRun run = RunTool({"--title", "é", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Bytes bytes = fixtures::readFile(path);
  // Stops the test if no tag was appended, since the indexing below would then read past the end
  // of the vector.
  ASSERT_EQ(bytes.size(), Audio().size() + 128);
  // The audio's size is also the offset of the tag, 41700 here.
  std::size_t tag = Audio().size();
  // An ID3v1 tag opens with the three bytes "TAG", so the title starts at offset 3. In Latin-1 "é"
  // is the single byte 0xE9; in UTF-8 it would be 0xC3 0xA9.
  EXPECT_EQ(bytes[tag + 3], 0xE9);
  // The zero after it shows that only one byte was written and that the rest of the field is
  // filled up.
  EXPECT_EQ(bytes[tag + 4], 0x00);
  EXPECT_TRUE(Contains(run.out, "\ntitle: é\n")) << run.out;
}

// The write must come before the expansion: track and genre already show the new values, while the
// title is the one kept from the old tag. The genre is given as "jazz" and printed as "Jazz", so
// the name comes from the stored code and not from the argument.
TEST(TagTool, FormatAfterWriteShowsNewTag) {
  TempDir dir;
  std::string path = dir.write("song.mp3", Tagged());
  ToolRun run = RunTool({"--format", "%T,T% / %G,T% / %TR,T%", "--track", "9", "--genre", "jazz", path});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Song / Jazz / 9\n");
}

TEST(TagTool, RemoveCutsOnlyTheTag) {
  TempDir dir;
  std::string tagged = dir.write("tagged.mp3", Tagged());
  std::string untagged = dir.write("untagged.mp3", Audio());
  // Removing from a file that has no tag counts as success: exit code 0, no message, and the
  // file's bytes stay as they were.
  ToolRun run = RunTool({"--remove", tagged, untagged});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(fixtures::readFile(tagged), Audio());
  EXPECT_EQ(fixtures::readFile(untagged), Audio());
  EXPECT_EQ(run.out, RunTool({tagged, untagged}).out);
  EXPECT_TRUE(Contains(run.out, "\nhas_tag: no\ntitle: tagged.mp3\nartist: [notag]\n")) << run.out;
}

// A file that holds no MPEG audio, or is missing, is never written.
TEST(TagTool, ChangesRefusedForBadFiles) {
  // The first element spells out its type so that the compiler can deduce the list's element type;
  // the second, a bare brace list, is then converted to it.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--title", "X"}, {"--remove"}}) {
    TempDir dir;
    Bytes text(1000, 'x');
    // This file does end in a tag that --remove could cut off, so it shows that the refusal
    // depends on the audio and not on whether a tag exists.
    auto textTagged = fixtures::concat({text, SongTag().bytes()});
    std::string plain = dir.write("text.mp3", text);
    std::string tagged = dir.write("text-tagged.mp3", textTagged);
    std::string missing = dir.file("missing.mp3");
    std::vector<std::string> args = options;
    args.insert(args.end(), {plain, tagged, missing});
    ToolRun run = RunTool(args);
    // The option is added to the failure text because both rounds of the loop run the same checks.
    EXPECT_EQ(run.exitCode, 1) << options[0];
    EXPECT_EQ(run.out, "") << options[0];
    EXPECT_EQ(run.err, "korvalen-tag: " + plain + ": holds no MPEG audio; the tag is not changed\n" +
                           "korvalen-tag: " + tagged + ": holds no MPEG audio; the tag is not changed\n" +
                           "korvalen-tag: " + missing + ": no such file\n")
        << options[0];
    EXPECT_EQ(fixtures::readFile(plain), text);
    EXPECT_EQ(fixtures::readFile(tagged), textTagged);
    // The tag must not be written by opening the path in a way that creates it, or a mistyped name
    // would leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));
  }
}

TEST(TagTool, ReadOnlyFileIsReportedAndKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes every file";
  TempDir dir;
  std::string path = dir.write("song.mp3", Tagged());
  // The file stays readable, so the analysis succeeds and the failure comes only at the write.
  // That is why the message has "cannot write the tag" before the system's text, unlike for an
  // unreadable file.
  chmod(path.c_str(), 0444);
  ToolRun run = RunTool({"--title", "X", path});
  EXPECT_EQ(run.exitCode, 1);
  // Even the old facts are not printed after a failed write, so output on stdout cannot be taken
  // for success.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "korvalen-tag: " + path + ": cannot write the tag: " + std::strerror(EACCES) + "\n");
  EXPECT_EQ(fixtures::readFile(path), Tagged());
}

// --- Command line ---------------------------------------------------------------

struct UsageCase {
  std::vector<std::string> args;  // "@" stands for a tagged file
  const char* message;            // the first line on stderr, after "korvalen-tag: "
};

// Quotes go round each argument so that an empty one, or one with spaces, can still be told apart
// in the test report.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "korvalen-tag";
  for (const auto& arg : c.args) *os << " '" << arg << "'";
}

class UsageTest : public testing::TestWithParam<UsageCase> {};

// Exit code 2 is for a wrong command line, while 1 is for files that fail. The arguments must all
// be checked before the first file is opened for writing, since some cases hold a valid write
// option next to the bad one.
TEST_P(UsageTest, ExitsTwoAndTouchesNothing) {
  TempDir dir;
  std::string path = dir.write("song.mp3", Tagged());
  std::vector<std::string> args;
  // Only an argument that is exactly "@" is replaced. The real path is not known until the test
  // has made its directory, so the cases cannot hold it.
  for (const auto& arg : GetParam().args) args.push_back(arg == "@" ? path : arg);
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  // The std::string at the front is needed because two plain character pointers cannot be joined
  // with "+".
  EXPECT_EQ(run.err,
            std::string("korvalen-tag: ") + GetParam().message + "\nTry 'korvalen-tag --help' for more information.\n");
  EXPECT_EQ(fixtures::readFile(path), Tagged());
}

// "-1" after --track is taken as its value and reported as a bad number, not as an unknown option.
// "7a" shows that the whole text must be a number, and 256 is the first value that no longer fits
// the tag's single byte.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    testing::Values(UsageCase{{}, "no file given"}, UsageCase{{"--format", "%FN%"}, "no file given"},
                    UsageCase{{"--bogus", "@"}, "unknown option '--bogus'"},
                    UsageCase{{"--title=X", "-x", "@"}, "unknown option '-x'"},
                    UsageCase{{"@", "--title"}, "option '--title' needs a value"},
                    UsageCase{{"--remove", "--title", "X", "@"},
                              "--remove cannot be combined with options that write the tag"},
                    UsageCase{{"--genre", "Polkaa", "@"},
                              "--genre needs a code from 0 to 255 or a genre name (see --help), not 'Polkaa'"},
                    UsageCase{{"--genre", "256", "@"},
                              "--genre needs a code from 0 to 255 or a genre name (see --help), not '256'"},
                    UsageCase{{"--track", "256", "@"}, "--track needs a number from 0 to 255, not '256'"},
                    UsageCase{{"--track", "-1", "@"}, "--track needs a number from 0 to 255, not '-1'"},
                    UsageCase{{"--track", "7a", "@"}, "--track needs a number from 0 to 255, not '7a'"},
                    // Options may follow the files; a bad one anywhere stops the whole run.
                    UsageCase{{"--title", "X", "@", "--artist", "日本"},
                              "--artist '日本' holds characters outside Latin-1, which an ID3v1 tag cannot store"}));

// The version alone, as the manual page's maker and scripts read it; no
// file is needed for it.
TEST(TagTool, VersionIsOneLineOfNameAndVersion) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // The literals are joined by the compiler, so KORVALEN_VERSION has to be a string literal and
  // not a bare number.
  EXPECT_EQ(run.out, "korvalen-tag " KORVALEN_VERSION "\n");
}

TEST(TagTool, HelpDocumentsOptionsOutputAndExitCodes) {
  ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // Only key words are looked for, so the help text can be reworded freely; dropping an option,
  // one of these field names or placeholders, or the section on exit codes fails the test.
  for (const char* part :
       {"--format", "--title", "--artist", "--album", "--year", "--comment", "--track", "--genre", "--remove",
        "first_valid_header", "error_protection", "%NL%", "%GAT%", "yyyy-mm-dd", "hh:nn:ss", "Exit status"})
    EXPECT_TRUE(Contains(run.out, part)) << part;
}

}  // namespace
