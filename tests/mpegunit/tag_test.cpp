// The ID3v1 tag: setters, WriteTag and RemoveTag on real files, and the genre
// table.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../support/MpegFixtures.h"
#include "Genres.h"
#include "MPEGAudio.h"

using namespace MpegUnit;
using fixtures::Bytes;
using fixtures::concat;
using fixtures::Id3v1;
using fixtures::readFile;

namespace {

// Two MPEG 1.0 Layer III frames and bytes of varied values that a careless
// rewrite would disturb.
const Bytes kAudio = concat({fixtures::frames(fixtures::Mpeg1Layer3(), 417, 2), fixtures::junk(300, 7)});
const Id3v1 kOldTag{"Old title", "Old artist", "Old album", "1987", "Old comment", 2, 13};
const Id3v1 kNewTag{"New title", "New artist", "New album", "1999", "New comment", 3, 80};

Bytes tail128(const Bytes& bytes) { return Bytes(bytes.end() - 128, bytes.end()); }

// Puts every field of `tag` into the object through the setters.
void setAll(TMPEGAudio& audio, const Id3v1& tag) {
  audio.SetTitle(tag.title);
  audio.SetArtist(tag.artist);
  audio.SetAlbum(tag.album);
  audio.SetYear(tag.year);
  audio.SetComment(tag.comment);
  audio.SetGenre(std::uint8_t(tag.genre));
  audio.SetTrack(std::uint8_t(tag.track));
}

class TagFile : public testing::Test {
 protected:
  fixtures::TempDir dir;

  // Stores `bytes` as song.mp3 and analyses it, raw result codes.
  std::string open(TMPEGAudio& audio, const Bytes& bytes) {
    const std::string path = dir.write("song.mp3", bytes);
    audio.OnError = nullptr;
    audio.SetFileName(path);
    return path;
  }
};

TEST_F(TagFile, WriteTagAppendsTheExactBlock) {
  TMPEGAudio audio;
  const std::string path = open(audio, kAudio);
  ASSERT_TRUE(audio.IsValid());
  ASSERT_FALSE(audio.HasTag());
  setAll(audio, Id3v1{"Song", "Band", "", "2001", "", 7, 17});
  EXPECT_EQ(audio.WriteTag(), 0);

  const Bytes after = readFile(path);
  ASSERT_EQ(after.size(), kAudio.size() + 128);
  EXPECT_TRUE(std::equal(kAudio.begin(), kAudio.end(), after.begin()));
  const Bytes tag = tail128(after);
  EXPECT_EQ(std::string(tag.begin(), tag.begin() + 7), "TAGSong");
  EXPECT_EQ(std::string(tag.begin() + 33, tag.begin() + 37), "Band");
  EXPECT_EQ(std::string(tag.begin() + 93, tag.begin() + 97), "2001");
  EXPECT_EQ(tag[126], 7);
  EXPECT_EQ(tag[127], 17);
  EXPECT_EQ(tag, (Id3v1{"Song", "Band", "", "2001", "", 7, 17}.bytes()));  // zero-filled, no space padding

  // The object describes the file as it now is.
  EXPECT_TRUE(audio.IsValid());
  EXPECT_TRUE(audio.HasTag());
  EXPECT_EQ(audio.Title, "Song");
  EXPECT_EQ(audio.Artist, "Band");
  EXPECT_EQ(audio.Album, "");
  EXPECT_EQ(audio.Year, "2001");
  EXPECT_EQ(audio.Comment, "");
  EXPECT_EQ(audio.Track, 7);
  EXPECT_EQ(audio.GenreNr, 17);
  EXPECT_EQ(audio.GenreText(), "Rock");
  EXPECT_EQ(audio.Length, std::int32_t(after.size()));
}

TEST_F(TagFile, WrittenFieldsReadBackAsTheReaderSeesThem) {
  TMPEGAudio audio;
  const std::string path = open(audio, kAudio);
  setAll(audio, Id3v1{"Song  ", "  Band", "Caf\xE9", "99", "Hi  ", 0, 255});
  ASSERT_EQ(audio.WriteTag(), 0);
  const Bytes tag = tail128(readFile(path));
  EXPECT_EQ(tag[66], 0xE9);  // the album's Latin-1 byte as it is
  EXPECT_EQ(audio.Title, "Song");
  EXPECT_EQ(audio.Artist, "  Band");
  EXPECT_EQ(audio.Album, "Caf\xE9");
  EXPECT_EQ(audio.Year, std::string("99\0\0", 4));
  EXPECT_EQ(audio.Comment, "Hi");
  EXPECT_EQ(audio.GenreNr, 255);
  EXPECT_EQ(audio.GenreText(), "Unknown");
}

// Where the new block goes: over the last 128 bytes when they are a tag in a
// file longer than that, else after the end.
struct LayoutCase {
  const char* name;
  Bytes before;
  Bytes kept;  // what precedes the new tag afterwards
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

Bytes withMark(Bytes tag, char first) {
  tag[0] = std::uint8_t(first);
  return tag;
}

std::vector<LayoutCase> writeCases() {
  const Bytes oldTag = kOldTag.bytes();
  const Bytes otherTag = Id3v1{.title = "Other"}.bytes();
  return {
      {"UntaggedFileGrows", kAudio, kAudio},
      {"TaggedFileKeepsItsLength", concat({kAudio, oldTag}), kAudio},
      {"OnlyTheLastOfTwoTagsIsReplaced", concat({kAudio, otherTag, oldTag}), concat({kAudio, otherTag})},
      {"LowerCaseMarkIsNoTag", concat({kAudio, withMark(oldTag, 't')}), concat({kAudio, withMark(oldTag, 't')})},
      {"TagAfterOneByte", concat({{0x55}, oldTag}), {0x55}},
      {"BareTagOf128BytesIsKept", oldTag, oldTag},
      {"EmptyFile", {}, {}},
  };
}

class WriteTagLayout : public TagFile, public testing::WithParamInterface<LayoutCase> {};

TEST_P(WriteTagLayout, ReplacesOrAppends) {
  const LayoutCase& c = GetParam();
  TMPEGAudio audio;
  const std::string path = open(audio, c.before);
  setAll(audio, kNewTag);
  EXPECT_EQ(audio.WriteTag(), 0);
  EXPECT_EQ(readFile(path), concat({c.kept, kNewTag.bytes()}));
  if (c.kept.size() >= kAudio.size()) {
    EXPECT_TRUE(audio.HasTag());  // the file still holds frames
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WriteTagLayout, testing::ValuesIn(writeCases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

std::vector<LayoutCase> removeCases() {
  const Bytes oldTag = kOldTag.bytes();
  const Bytes otherTag = Id3v1{.title = "Other"}.bytes();
  return {
      {"TaggedFileLosesItsTag", concat({kAudio, oldTag}), kAudio},
      {"UntaggedFileIsUnchanged", kAudio, kAudio},
      {"LowerCaseMarkIsNoTag", concat({kAudio, withMark(oldTag, 't')}), concat({kAudio, withMark(oldTag, 't')})},
      {"OnlyOneOfTwoTagsGoes", concat({kAudio, otherTag, oldTag}), concat({kAudio, otherTag})},
      {"TagAfterOneByte", concat({{0x55}, oldTag}), {0x55}},
      {"BareTagOf128BytesIsUnchanged", oldTag, oldTag},
      {"EmptyFile", {}, {}},
  };
}

class RemoveTagLayout : public TagFile, public testing::WithParamInterface<LayoutCase> {};

TEST_P(RemoveTagLayout, CutsOneTagAtMost) {
  const LayoutCase& c = GetParam();
  TMPEGAudio audio;
  const std::string path = open(audio, c.before);
  EXPECT_EQ(audio.RemoveTag(), 0);
  EXPECT_EQ(readFile(path), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Table, RemoveTagLayout, testing::ValuesIn(removeCases()),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(TagFile, AudioBytesSurviveWriteOverwriteAndRemove) {
  TMPEGAudio audio;
  const std::string path = open(audio, kAudio);

  setAll(audio, kOldTag);
  ASSERT_EQ(audio.WriteTag(), 0);
  EXPECT_EQ(readFile(path), concat({kAudio, kOldTag.bytes()}));
  EXPECT_EQ(audio.Title, "Old title");

  audio.SetTitle("Other title");
  ASSERT_EQ(audio.WriteTag(), 0);
  Id3v1 expected = kOldTag;
  expected.title = "Other title";
  EXPECT_EQ(readFile(path), concat({kAudio, expected.bytes()}));
  EXPECT_EQ(audio.Album, "Old album");

  ASSERT_EQ(audio.RemoveTag(), 0);
  EXPECT_EQ(readFile(path), kAudio);
  EXPECT_TRUE(audio.IsValid());
  EXPECT_FALSE(audio.HasTag());
  EXPECT_EQ(audio.TagID, "BAD");
  EXPECT_EQ(audio.Title, "song.mp3");
  EXPECT_EQ(audio.Artist, NoTagText);
  EXPECT_EQ(audio.Year, "    ");
  EXPECT_EQ(audio.GenreNr, 255);
  EXPECT_EQ(audio.Track, 0);

  ASSERT_EQ(audio.RemoveTag(), 0);
  EXPECT_EQ(readFile(path), kAudio);
}

// The writer puts the track number over the comment's 30th character; the
// reader takes that byte back as a character when nothing ended the comment
// earlier. Byte 125 is not forced to zero.
TEST_F(TagFile, CommentAndTrackShareTheLastCommentByte) {
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  struct Row {
    std::string comment;
    int track;
    std::string readComment;
    int byte125;
  };
  const Row rows[] = {
      {full, 5, full.substr(0, 29) + "\x05", '2'},
      {full, 0, full.substr(0, 29), '2'},
      {full.substr(0, 29), 5, full.substr(0, 29) + "\x05", '2'},
      {full.substr(0, 28), 9, full.substr(0, 28), 0},
      {"Short", 9, "Short", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment + " / " + std::to_string(row.track));
    TMPEGAudio audio;
    const std::string path = open(audio, kAudio);
    audio.SetComment(row.comment);
    audio.SetTrack(std::uint8_t(row.track));
    ASSERT_EQ(audio.WriteTag(), 0);
    const Bytes tag = tail128(readFile(path));
    EXPECT_EQ(tag[125], row.byte125);
    EXPECT_EQ(tag[126], row.track);
    EXPECT_EQ(audio.Comment, row.readComment);
    EXPECT_EQ(audio.Track, row.track);
  }
}

TEST_F(TagFile, SettersCutToTheFieldSizes) {
  const std::string forty = "0123456789abcdefghijABCDEFGHIJklmnopqrst";
  struct Row {
    const char* name;
    std::function<void(TMPEGAudio&, const std::string&)> set;
    std::string TMPEGAudio::*field;
    std::size_t size;
  };
  const Row rows[] = {
      {"Title", &TMPEGAudio::SetTitle, &TMPEGAudio::Title, 30},
      {"Artist", &TMPEGAudio::SetArtist, &TMPEGAudio::Artist, 30},
      {"Album", &TMPEGAudio::SetAlbum, &TMPEGAudio::Album, 30},
      {"Comment", &TMPEGAudio::SetComment, &TMPEGAudio::Comment, 30},
      {"Year", &TMPEGAudio::SetYear, &TMPEGAudio::Year, 4},
  };
  for (const Row& row : rows) {
    TMPEGAudio audio;
    row.set(audio, forty.substr(0, row.size + 1));
    EXPECT_EQ(audio.*row.field, forty.substr(0, row.size)) << row.name;
    row.set(audio, forty.substr(0, row.size));
    EXPECT_EQ(audio.*row.field, forty.substr(0, row.size)) << row.name;
    row.set(audio, "");
    EXPECT_EQ(audio.*row.field, "") << row.name;
  }

  // Written as cut.
  TMPEGAudio audio;
  const std::string path = open(audio, kAudio);
  audio.SetTitle(forty);
  audio.SetYear("20015");
  ASSERT_EQ(audio.WriteTag(), 0);
  const Bytes tag = tail128(readFile(path));
  EXPECT_EQ(std::string(tag.begin() + 3, tag.begin() + 33), forty.substr(0, 30));
  EXPECT_EQ(std::string(tag.begin() + 93, tag.begin() + 97), "2001");
  EXPECT_EQ(audio.Title, forty.substr(0, 30));
  EXPECT_EQ(audio.Year, "2001");
}

TEST_F(TagFile, SettersChangeOnlyMemoryAndCheckNothing) {
  TMPEGAudio audio;
  const Bytes original = concat({kAudio, kOldTag.bytes()});
  const std::string path = open(audio, original);
  ASSERT_TRUE(audio.HasTag());
  audio.SetYear("abcd");
  audio.SetGenre(200);
  audio.SetTrack(255);
  audio.SetTitle("");
  EXPECT_EQ(audio.Year, "abcd");
  EXPECT_EQ(audio.GenreNr, 200);
  EXPECT_EQ(audio.GenreText(), "Unknown");
  EXPECT_EQ(audio.Track, 255);
  EXPECT_TRUE(audio.HasTag());
  EXPECT_EQ(readFile(path), original);

  ASSERT_EQ(audio.WriteTag(), 0);
  const Bytes tag = tail128(readFile(path));
  EXPECT_EQ(std::string(tag.begin() + 93, tag.begin() + 97), "abcd");
  EXPECT_EQ(tag[127], 200);
  EXPECT_EQ(tag[126], 255);
}

TEST_F(TagFile, MissingFileIsLeftAloneAndNotAnalysed) {
  const std::string path = dir.file("gone.mp3");
  TMPEGAudio audio;
  audio.AutoLoad = false;
  audio.SetFileName(path);
  int calls = 0;
  audio.OnError = [&](TMPEGAudio&) -> std::uint16_t {
    ++calls;
    return mrCancel;
  };
  audio.SetTitle("Kept");
  EXPECT_EQ(audio.WriteTag(), -1);
  EXPECT_EQ(audio.RemoveTag(), -1);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(audio.Title, "Kept");
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Opening for writing is refused: the result is the error code, the file is
// untouched and the object is analysed again. A file that cannot even be read
// gives the error code from Load. Root may write to a 0444 file, so as root
// the attempts run in a child that has become "nobody".
TEST_F(TagFile, ReadOnlyFileReportsTheOpenError) {
  const Bytes original = concat({kAudio, Id3v1{.title = "Song"}.bytes()});
  const std::string path = dir.write("song.mp3", original);
  const std::string locked = dir.write("locked.mp3", original);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(locked.c_str(), geteuid() == 0 ? 0400 : 0000), 0);

  struct Outcome {
    int writeResult = 0, removeResult = 0, loadResult = 0, handledLoadResult = 0;
    bool validAfterWrite = false;
    char titleAfterWrite[32] = {};
  };
  auto attempt = [&path, &locked] {
    Outcome out;
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.SetFileName(path);
    audio.SetTitle("Changed");
    out.writeResult = audio.WriteTag();
    out.validAfterWrite = audio.IsValid();
    std::snprintf(out.titleAfterWrite, sizeof out.titleAfterWrite, "%s", audio.Title.c_str());
    out.removeResult = audio.RemoveTag();
    TMPEGAudio unreadable;
    unreadable.OnError = nullptr;
    unreadable.AutoLoad = false;
    unreadable.SetFileName(locked);
    out.loadResult = unreadable.Load();
    unreadable.OnError = [](TMPEGAudio&) -> std::uint16_t { return mrIgnore; };
    out.handledLoadResult = unreadable.Load();
    return out;
  };

  Outcome out;
  if (geteuid() != 0) {
    out = attempt();
  } else {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid < 0) GTEST_SKIP() << "fork failed: " << std::strerror(errno);
    if (pid == 0) {
      close(fds[0]);
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      try {
        const Outcome result = attempt();
        if (write(fds[1], &result, sizeof result) != ssize_t(sizeof result)) _exit(5);
      } catch (...) {
        _exit(4);
      }
      _exit(0);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &out, sizeof out);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become uid 65534";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "4: exception, 5: pipe";
    ASSERT_EQ(got, ssize_t(sizeof out));
  }
  EXPECT_EQ(out.writeResult, EACCES);
  EXPECT_EQ(out.removeResult, EACCES);
  EXPECT_EQ(out.loadResult, EACCES);
  EXPECT_EQ(out.handledLoadResult, mrIgnore);
  EXPECT_TRUE(out.validAfterWrite);
  EXPECT_STREQ(out.titleAfterWrite, "Song");  // read back from the file, not "Changed"
  EXPECT_EQ(readFile(path), original);
}

// ---------------------------------------------------------------------------
// Genres.

TEST(Genres, TextByCode) {
  struct Row {
    int code;
    const char* text;
  };
  const Row rows[] = {
      {0, "Blues"},       {17, "Rock"},        {67, "Psychadelic"}, {80, "Folk"},     {92, "Progessive Rock"},
      {123, "A capella"}, {125, "Dance Hall"}, {126, "Unknown"},    {200, "Unknown"}, {255, "Unknown"}};
  for (const Row& row : rows) {
    TMPEGAudio audio;
    audio.SetGenre(std::uint8_t(row.code));
    EXPECT_EQ(audio.GenreText(), row.text) << row.code;
  }
  EXPECT_EQ(GenreNames.size(), 126u);
}

TEST(Genres, FindByNameIgnoringCase) {
  EXPECT_EQ(FindGenre("Rock"), 17);
  EXPECT_EQ(FindGenre("rOCK"), 17);
  EXPECT_EQ(FindGenre("dance hall"), 125);
  EXPECT_EQ(FindGenre("Blues"), 0);
  EXPECT_EQ(FindGenre("Unknown"), std::nullopt);
  EXPECT_EQ(FindGenre(""), std::nullopt);
  EXPECT_EQ(FindGenre("Rock "), std::nullopt);
}

}  // namespace
