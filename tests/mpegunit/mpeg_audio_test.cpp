// File analysis: the search for the first pair of frames, the Xing block, the
// ID3v2 skip, the tag step, the file facts and the error handler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../support/MpegFixtures.h"
#include "../support/TimeFixtures.h"
#include "FrameHeader.h"
#include "MPEGAudio.h"

using namespace MpegUnit;
using fixtures::Bytes;
using fixtures::Header;

namespace {

// Frames used across the tables: each kind is told apart by its facts.
const Header kMp3 = fixtures::Mpeg1Layer3();                                              // 417 bytes
const Header kLayer2 = Header{.layerBits = 2, .bitRateIndex = 10, .sampleRateIndex = 1};  // 192k 48000, 576
const Header kMpeg2L3 = Header{.versionBits = 2, .bitRateIndex = 8};                      // 64k 22050, 208
const Header kTiny = Header{.versionBits = 0, .bitRateIndex = 1, .sampleRateIndex = 1};   // 8k 12000, 48

// A file offset is never negative, so the two markers cannot clash with a real expectation. This
// one stands in for Length + 1, which depends on the file built for the row.
constexpr std::int32_t kPastEnd = INT32_MIN;  // expected FirstValidHeader = Length + 1
constexpr std::int32_t kUnchecked = INT32_MIN + 1;

class Analysis : public testing::Test {
 protected:
  fixtures::TempDir dir;

  // Stores `bytes` as `name` and analyses it with the raw result codes.
  std::int32_t load(TMPEGAudio& audio, const Bytes& bytes, std::string_view name = "song.mp3") {
    const std::string path = dir.write(name, bytes);
    // The handler and AutoLoad have to be switched off before SetFileName, which would otherwise
    // analyse at once. Without a handler Load returns -1 for a failure instead of a handler's
    // answer. Other settings of the caller, such as ScanLimit, are left alone.
    audio.OnError = nullptr;
    audio.AutoLoad = false;
    audio.SetFileName(path);
    return audio.Load();
  }
};

// ---------------------------------------------------------------------------
// The search for a frame pair.

struct SearchCase {
  const char* name;
  Bytes bytes;
  std::int32_t code;
  std::int32_t firstValidHeader;
  int version = 0, layer = 0, bitRate = 0, sampleRate = 0, frameSize = 0;
  friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

// The files are built around one rule: a header counts if another header stands where its frame
// ends. The facts then come from the second header, so a Layer III frame followed by a Layer II
// frame is found at 0 but reported as Layer II with 192 kbit/s.
std::vector<SearchCase> searchCases() {
  using namespace fixtures;
  // A header that decodes as MPEG 1.0 Layer I 448k (a 488-byte frame) one byte
  // before a real MPEG 2.5 Layer III frame: FF | FF E3 80 44.
  const Header mpeg25 = Header{.versionBits = 0, .bitRateIndex = 8};  // 64k 11025, 417 bytes
  // The false frame at 10 would end at 10 + 488 = 498, inside the second real frame, which spans
  // 428 to 844. After rejecting it the search must go back to byte 11; going on behind the four
  // bytes already read would miss the first real header.
  Bytes overlapping = junk(10);
  overlapping.push_back(0xFF);
  overlapping = concat({overlapping, frames(mpeg25, 417, 2)});

  // The lone Layer III header at 30 points to 30 + 417 = 447, in the middle of the Layer II frame
  // at 54. The candidate fails there, and the real pair at 30 + 4 + 20 = 54 is taken.
  Bytes falseCandidate = junk(30);
  appendWord(falseCandidate, kMp3.word());
  falseCandidate = concat({falseCandidate, junk(20), frames(kLayer2, 576, 2)});

  Bytes cutShort = frames(kMp3, 417, 1);
  // The header still claims 417 bytes, so a successor would start two bytes past this end, just
  // outside the room allowed. The search rejects the frame and runs on to Length + 1, unlike the
  // uncut frame, where it stops at 0.
  cutShort.resize(415);

  return {
      {"TwoFrames", frames(kMp3, 417, 2), 0, 0, 1, 3, 128, 44100, 417},
      {"CrcProtectedFrames", frames(Header{.protection = false}, 417, 2), 0, 0, 1, 3, 128, 44100, 417},
      {"Layer1Frames", frames(Header{.layerBits = 3, .bitRateIndex = 12, .sampleRateIndex = 1}, 384, 2), 0, 0, 1, 1,
       384, 48000, 384},
      {"JunkBeforeFirstFrame", concat({junk(100), frames(kMp3, 417, 2)}), 0, 100, 1, 3, 128, 44100, 417},
      {"FalseCandidateInJunk", falseCandidate, 0, 54, 1, 2, 192, 48000, 576},
      {"FalseCandidateOneByteBeforeRealFrame", overlapping, 0, 11, 3, 3, 64, 11025, 417},
      {"SecondHeaderOfAnotherLayerGivesTheFacts", concat({frames(kMp3, 417, 1), frames(kLayer2, 576, 1)}), 0, 0, 1, 2,
       192, 48000, 576},
      {"SecondHeaderOfAnotherVersionGivesTheFacts", concat({frames(kLayer2, 576, 1), frames(kMpeg2L3, 208, 1)}), 0, 0,
       2, 3, 64, 22050, 208},
      // Without a CRC, two bytes past the file's end still count as room, so
      // the search tries to read a successor and stops on the short read.
      {"SingleFrameAlone", frames(kMp3, 417, 1), -1, 0},
      {"SingleFrameCutTwoBytesShort", cutShort, -1, kPastEnd},
      {"CrcProtectedSingleFrameAlone", frames(Header{.protection = false}, 417, 1), -1, kPastEnd},
      {"SingleFrameThenZeros", concat({frames(kMp3, 417, 1), zeros(100)}), -1, kPastEnd},
      {"FrameFollowedByJunk", concat({frames(kMp3, 417, 1), junk(500)}), -1, kPastEnd},
      {"OnlyJunk", junk(3000), -1, kPastEnd},
      {"SixZeroBytes", zeros(6), -1, kPastEnd},
  };
}

class Search : public Analysis, public testing::WithParamInterface<SearchCase> {};

TEST_P(Search, FindsTheFirstFramePair) {
  const SearchCase& c = GetParam();
  TMPEGAudio audio;
  EXPECT_EQ(load(audio, c.bytes), c.code);
  if (c.firstValidHeader == kPastEnd) {
    EXPECT_EQ(audio.FirstValidHeader, audio.Length + 1);
  } else if (c.firstValidHeader != kUnchecked) {
    EXPECT_EQ(audio.FirstValidHeader, c.firstValidHeader);
  }
  // The file facts survive rejected candidates.
  EXPECT_EQ(audio.Length, std::int32_t(c.bytes.size()));
  EXPECT_NE(audio.FileDate, 0);
  EXPECT_EQ(audio.FileName, dir.file("song.mp3"));
  // A failed search that ran to the end leaves the reset values behind. The lone frame without CRC
  // stops at offset 0 instead, and its remaining facts are not checked.
  if (c.code != 0) {
    if (c.firstValidHeader == kPastEnd) {
      EXPECT_FALSE(audio.IsValid());
      EXPECT_EQ(audio.Version, 0);
      EXPECT_EQ(audio.BitRate, 0);
      EXPECT_EQ(audio.Title, NoTagText);
      EXPECT_EQ(audio.TagID, "BAD");
    }
    return;
  }
  EXPECT_TRUE(audio.IsValid());
  EXPECT_EQ(audio.Version, c.version);
  EXPECT_EQ(audio.Layer, c.layer);
  EXPECT_EQ(audio.BitRate, c.bitRate);
  EXPECT_EQ(audio.SampleRate, c.sampleRate);
  EXPECT_EQ(audio.FrameSize, c.frameSize);
  // The whole file counts, junk included, and the division truncates: two 417-byte frames at 128
  // kbit/s are 834 * 8 / 128000 = 0 seconds. The 64-bit cast keeps the product by 8 from
  // overflowing for larger files.
  EXPECT_EQ(audio.Duration, std::int64_t(c.bytes.size()) * 8 / (c.bitRate * 1000));
}

INSTANTIATE_TEST_SUITE_P(Table, Search, testing::ValuesIn(searchCases()),
                         [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The Xing block of a variable-bit-rate file.

struct XingCase {
  const char* name;
  Bytes bytes;
  std::int32_t code;
  // A bitRate of -1 marks a variable rate, taken from a Xing block. frameSize is then the file
  // length divided by the frame count, rounded down: 4170999 / 10000 gives 417.
  int bitRate, duration, frameSize;
  std::size_t padTo = 0;  // zero bytes up to this size, added when the test runs
  friend void PrintTo(const XingCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<XingCase> xingCases() {
  using fixtures::xingFile;
  using fixtures::xingFileWords;
  // Mode 3 is a single channel, which shortens the side information after the four header bytes
  // and so moves the block. MPEG 1 Layer III has 32 bytes in stereo and 17 in mono, giving 36 and
  // 21; MPEG 2 has 17 and 9, giving 21 and 13.
  const Header mono = Header{.mode = 3};
  const Header mpeg2Mono = Header{.versionBits = 2, .bitRateIndex = 8, .mode = 3};
  const Header at32000 = Header{.sampleRateIndex = 2};  // 128k 32000: 576 bytes
  const Header layer1 = Header{.layerBits = 3, .bitRateIndex = 12, .sampleRateIndex = 1};
  const Header mpeg25 = Header{.versionBits = 0, .bitRateIndex = 1, .sampleRateIndex = 2};  // 8k 8000: 72 bytes
  // A frame count of 0x80000000 has to be read as unsigned; a signed reading would give a negative
  // duration instead of the limit 65535. The mono file whose block is overlooked falls back to its
  // constant rate: 4000000 * 8 / 128000 = 250 s. A block without a usable frame count does not
  // fall back: the analysis fails with -1.
  return {
      // 1152 / 44100 * 10000 = 261.22
      {"TenThousandFramesAt44100", xingFile(kMp3, 417, 36, 1, 10000, 1), 0, -1, 261, 417, 4'170'000},
      {"AllFlagsSet", xingFileWords(kMp3, 417, 36, 0xF, {10000, 4'170'000}, 1), 0, -1, 261, 417, 4'170'999},
      {"Mpeg1MonoAtOffset21", xingFile(mono, 417, 21, 1, 10000, 1), 0, -1, 261, 417, 4'170'000},
      // 576 / 22050 * 1000 = 26.12 (1152 samples would give 52)
      {"Mpeg2Layer3StereoAtOffset21", xingFile(kMpeg2L3, 208, 21, 1, 1000, 1), 0, -1, 26, 208, 208'000},
      {"Mpeg2Layer3MonoAtOffset13", xingFile(mpeg2Mono, 208, 13, 1, 1000, 1), 0, -1, 26, 208, 208'500},
      // 1152 / 48000 * 1000 = 24; 384 / 48000 * 1000 = 8
      {"Layer2FramesCarry1152Samples", xingFile(kLayer2, 576, 36, 1, 1000, 1), 0, -1, 24, 1},
      {"Layer1FramesCarry384Samples", xingFile(layer1, 384, 36, 1, 1000, 1), 0, -1, 8, 0},
      // 1152 / 32000 * 125 = 4.5 and * 375 = 13.5: halves go to the even neighbour.
      {"HalfRoundsDownToEven", xingFile(at32000, 576, 36, 1, 125, 1), 0, -1, 4, 9},
      {"HalfRoundsUpToEven", xingFile(at32000, 576, 36, 1, 375, 1), 0, -1, 14, 3},
      // 576 / 8000 * 910236 = 65537.0 and * 100000000 = 7.2 million seconds.
      {"DurationSaturatesJustAbove16Bits", xingFile(mpeg25, 72, 21, 1, 910236, 1), 0, -1, 65535, 0},
      {"DurationSaturatesFarAbove16Bits", xingFile(mpeg25, 72, 21, 1, 100'000'000, 1), 0, -1, 65535, 0},
      {"FrameCountWithTopBitSet", xingFile(mpeg25, 72, 21, 1, 0x80000000u, 1), 0, -1, 65535, 0},
      // In a mono frame the block sits at 21, so one at 36 is not seen.
      {"BlockAtStereoOffsetOfMonoFrameIsIgnored", xingFile(mono, 417, 36, 1, 10000, 1), 0, 128, 250,
       417, 4'000'000},
      // The stream byte count would sit where a frame count is looked for.
      {"WithoutFrameCountFlag", xingFileWords(kMp3, 417, 36, 0x2, {417'000}, 1), -1, -1, 0, 0, 417'000},
      {"ZeroFrameCount", xingFile(kMp3, 417, 36, 0xF, 0, 1), -1, -1, 0, 0, 417'000},
  };
}

class Xing : public Analysis, public testing::WithParamInterface<XingCase> {};

TEST_P(Xing, VariableBitRateFacts) {
  const XingCase& c = GetParam();
  TMPEGAudio audio;
  EXPECT_EQ(load(audio, c.padTo ? fixtures::padTo(c.bytes, c.padTo) : c.bytes), c.code);
  // Compared before the early return, so the failing rows also show that no duration is left
  // behind.
  EXPECT_EQ(audio.Duration, c.duration);
  if (c.code != 0) return;
  EXPECT_EQ(audio.FirstValidHeader, 0);
  EXPECT_EQ(audio.BitRate, c.bitRate);
  EXPECT_EQ(audio.FrameSize, c.frameSize);
  EXPECT_TRUE(audio.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Table, Xing, testing::ValuesIn(xingCases()),
                         [](const testing::TestParamInfo<XingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An ID3v2 tag at the start of the file.

struct Id3v2Case {
  const char* name;
  Bytes bytes;
  std::int32_t code;
  std::int32_t firstValidHeader;
  int layer;
  friend void PrintTo(const Id3v2Case& c, std::ostream* os) { *os << c.name; }
};

std::vector<Id3v2Case> id3v2Cases() {
  using namespace fixtures;
  // The tag body holds a pair of Layer III frames at 15 (10 + 5) that the
  // search must not see; real Layer II frames follow the tag at 854.
  const Bytes body = concat({zeros(5), frames(kMp3, 417, 2), zeros(5)});  // 844 bytes
  const Bytes real = frames(kLayer2, 576, 2);
  // Syncsafe numbers carry seven bits in a byte, so 844 = 6 * 128 + 76 becomes 0, 0, 6, 76. The
  // size leaves out the ten bytes of the tag header, which is why the tag ends at 854.
  const auto size = syncsafe(std::uint32_t(body.size()));
  // 844 + 1152 = 1996 bytes follow the tag header. A tag of that size ends exactly at the end of
  // the file and is believed, leaving no frames to find; with 1997 it would pass the end and is
  // ignored.
  const std::uint32_t wholeRest = std::uint32_t(body.size() + real.size());
  // A tag counts if neither version byte is FF, the four size bytes stay below 0x80 and its end
  // does not pass the end of the file. Breaking one of these makes the search start at the
  // beginning and find the pair at 15.
  return {
      {"BodyWithFalseFramePairIsSkipped", concat({id3v2Raw(3, 0, 0, size, body), real}), 0, 854, 2},
      {"JunkAfterTheTag", concat({id3v2Raw(4, 0, 0, size, body), junk(50), real}), 0, 904, 2},
      // With the footer flag the search starts ten bytes further on, inside a
      // Layer III frame whose successor at 1271 begins the Layer II pair.
      {"FooterFlagAddsTenBytes", concat({id3v2Raw(4, 0, 0x10, size, body), frames(kMp3, 417, 1), real}), 0, 1271, 2},
      {"VersionFFIsIgnored", concat({id3v2Raw(0xFF, 0, 0, size, body), real}), 0, 15, 3},
      {"RevisionFFIsIgnored", concat({id3v2Raw(3, 0xFF, 0, size, body), real}), 0, 15, 3},
      {"SizeByteAbove7FIsIgnored", concat({id3v2Raw(3, 0, 0, {0x80, size[1], size[2], size[3]}, body), real}), 0, 15,
       3},
      {"LastSizeByteAbove7FIsIgnored",
       concat({id3v2Raw(3, 0, 0, {size[0], size[1], size[2], std::uint8_t(size[3] | 0x80)}, body), real}), 0, 15, 3},
      {"TagPastEndOfFileIsIgnored", concat({id3v2Raw(3, 0, 0, syncsafe(wholeRest + 1), body), real}), 0, 15, 3},
      {"TagEndingAtEndOfFileLeavesNothingToFind", concat({id3v2Raw(3, 0, 0, syncsafe(wholeRest), body), real}), -1,
       kUnchecked, 0},
  };
}

class Id3v2 : public Analysis, public testing::WithParamInterface<Id3v2Case> {};

TEST_P(Id3v2, SearchStartsAfterTheTag) {
  const Id3v2Case& c = GetParam();
  TMPEGAudio audio;
  EXPECT_EQ(load(audio, c.bytes), c.code);
  if (c.code != 0) return;
  EXPECT_EQ(audio.FirstValidHeader, c.firstValidHeader);
  EXPECT_EQ(audio.Layer, c.layer);
  EXPECT_TRUE(audio.IsValid());
}

INSTANTIATE_TEST_SUITE_P(Table, Id3v2, testing::ValuesIn(id3v2Cases()),
                         [](const testing::TestParamInfo<Id3v2Case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The tag step.

TEST_F(Analysis, TaggedFileReadsTrimmedFields) {
  fixtures::Id3v1 tag;
  tag.title = "Song  ";
  tag.artist = "  Band  ";
  // The explicit length 10 keeps the NUL and "junk" in the field, so that reading has something to
  // cut off.
  tag.album = std::string("Album\0junk", 10);
  tag.year = "19";
  tag.comment = "Nice \xE9t\xE9";
  tag.track = 7;
  tag.genre = 17;
  TMPEGAudio audio;
  ASSERT_EQ(load(audio, fixtures::concat({fixtures::frames(kMp3, 417, 2), tag.bytes()})), 0);
  EXPECT_TRUE(audio.IsValid());
  EXPECT_TRUE(audio.HasTag());
  EXPECT_EQ(audio.TagID, "TAG");
  EXPECT_EQ(audio.Title, "Song");
  EXPECT_EQ(audio.Artist, "  Band");
  EXPECT_EQ(audio.Album, "Album");
  // The year is taken as its four raw bytes, so the two NULs of a short year remain. The text
  // fields above are trimmed, but at the end only: the artist keeps its leading spaces.
  EXPECT_EQ(audio.Year, std::string("19\0\0", 4));
  EXPECT_EQ(audio.Comment, "Nice \xE9t\xE9");
  EXPECT_EQ(audio.Track, 7);
  EXPECT_EQ(audio.GenreNr, 17);
  EXPECT_EQ(audio.GenreText(), "Rock");
  EXPECT_EQ(audio.GetTitle(), "Song");
  EXPECT_EQ(audio.GetArtist(), "  Band");
}

// Byte 126 is both the comment's last character and the track number.
TEST_F(Analysis, CommentAndTrackShareByte126) {
  struct Row {
    std::string comment;
    int track;
    std::string readComment;
    int readTrack;
  };
  // Exactly 30 characters, the full length of the comment field, which covers bytes 97 to 126 of
  // the tag.
  const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  // A full comment makes its last character "3" the track, code 51. With 29 characters the track
  // byte 5 is read as the thirtieth character. With 28, byte 125 is zero and ends the comment, so
  // the track stands alone.
  const Row rows[] = {
      {full, 0, full, '3'},
      {full.substr(0, 29), 5, full.substr(0, 29) + "\x05", 5},
      {full.substr(0, 28), 9, full.substr(0, 28), 9},
      {"", 200, "", 200},
  };
  for (const Row& row : rows) {
    fixtures::Id3v1 tag;
    tag.comment = row.comment;
    tag.track = row.track;
    TMPEGAudio audio;
    ASSERT_EQ(load(audio, fixtures::concat({fixtures::frames(kMp3, 417, 2), tag.bytes()})), 0);
    EXPECT_EQ(audio.Comment, row.readComment) << row.comment << " / " << row.track;
    EXPECT_EQ(audio.Track, row.readTrack) << row.comment << " / " << row.track;
  }
}

TEST_F(Analysis, UntaggedFileIsTitledByItsName) {
  Bytes notATag = fixtures::Id3v1{.title = "Song"}.bytes();
  notATag[0] = 't';  // "tAG": the mark is compared exactly
  struct Row {
    std::string name;
    Bytes tail;
    std::string title;
  };
  // The title holds at most 30 Latin-1 characters of the name, extension included. Conversion goes
  // character by character: the two bytes of é become the single byte E9, and the euro sign, which
  // Latin-1 lacks, becomes "?".
  const Row rows[] = {
      {"song.mp3", {}, "song.mp3"},
      {"lower-case-mark.mp3", notATag, "lower-case-mark.mp3"},
      {"a-very-long-file-name-of-forty-chars.mp3", {}, "a-very-long-file-name-of-forty"},
      {"caf\xC3\xA9 \xE2\x82\xAC.mp3", {}, "caf\xE9 ?.mp3"},  // UTF-8 name, Latin-1 title
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMPEGAudio audio;
    ASSERT_EQ(load(audio, fixtures::concat({fixtures::frames(kMp3, 417, 2), row.tail}), row.name), 0);
    EXPECT_TRUE(audio.IsValid());
    EXPECT_FALSE(audio.HasTag());
    EXPECT_EQ(audio.TagID, "BAD");
    EXPECT_EQ(audio.Title, row.title);
    EXPECT_EQ(audio.Artist, NoTagText);
    EXPECT_EQ(audio.Album, NoTagText);
    EXPECT_EQ(audio.Comment, NoTagText);
    EXPECT_EQ(audio.Year, "    ");
    EXPECT_EQ(audio.GenreNr, 255);
    EXPECT_EQ(audio.Track, 0);
    EXPECT_EQ(audio.GenreText(), "Unknown");
    // Title already holds the file's name, yet GetTitle and GetArtist prefer the default texts
    // while there is no tag. Once those are cleared, they return the fields themselves.
    EXPECT_EQ(audio.GetTitle(), "Unknown Title");
    EXPECT_EQ(audio.GetArtist(), "Unknown Artist");
    audio.DefaultTitle.clear();
    audio.DefaultArtist.clear();
    EXPECT_EQ(audio.GetTitle(), row.title);
    EXPECT_EQ(audio.GetArtist(), NoTagText);
    EXPECT_EQ(audio.FileNameShort(), ShortNameRefusal);
  }
}

// Files of 128 bytes or less are analysed, but no tag is looked for.
TEST_F(Analysis, ShortValidFileKeepsResetTagPart) {
  // 128 and 129 bytes are the two sides of the limit. At 129 the tag step runs, finds no mark and
  // puts the file name into Title; at 128 it does not run, so Title keeps the reset text.
  const Bytes pair = fixtures::frames(kTiny, 48, 2);  // 96 bytes
  TMPEGAudio at128;
  ASSERT_EQ(load(at128, fixtures::padTo(pair, 128)), 0);
  EXPECT_TRUE(at128.IsValid());
  EXPECT_EQ(at128.FrameSize, 48);
  EXPECT_EQ(at128.TagID, "BAD");
  EXPECT_EQ(at128.Title, NoTagText);
  EXPECT_EQ(at128.GenreNr, 255);

  TMPEGAudio at129;
  ASSERT_EQ(load(at129, fixtures::padTo(pair, 129)), 0);
  EXPECT_EQ(at129.Title, "song.mp3");
}

// ---------------------------------------------------------------------------
// Files that are too short, missing or refused, and the error handler.

TEST_F(Analysis, FiveByteFileIsNotAnalysedAndNotAnError) {
  int calls = 0;
  TMPEGAudio audio;
  // The first four bytes are a valid header, so it is the size alone that keeps the file from
  // being analysed. SetFileName and Load both go through it, and neither may reach the handler.
  const std::string path = dir.write("song.mp3", fixtures::Bytes{0xFF, 0xFB, 0x90, 0x64, 0});
  audio.OnError = [&](TMPEGAudio&) -> std::uint16_t {
    ++calls;
    return mrCancel;
  };
  audio.SetFileName(path);  // AutoLoad
  EXPECT_EQ(audio.Load(), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(audio.Length, 0);
  EXPECT_EQ(audio.FileDate, 0);
  EXPECT_FALSE(audio.IsValid());
  EXPECT_EQ(audio.TagID, "BAD");
  EXPECT_EQ(audio.Title, NoTagText);
  EXPECT_EQ(audio.FileName, path);

  TMPEGAudio empty;
  EXPECT_EQ(load(empty, {}), 0);
}

TEST_F(Analysis, SixByteFileWithoutFramesCallsTheHandler) {
  int calls = 0;
  TMPEGAudio audio;
  audio.AutoLoad = false;
  audio.OnError = [&](TMPEGAudio&) -> std::uint16_t {
    ++calls;
    return mrIgnore;
  };
  audio.SetFileName(dir.write("song.mp3", fixtures::zeros(6)));
  // Six bytes is the smallest size that is analysed. Load passes on the handler's answer, and one
  // that is not Retry ends the matter after a single call. Unlike with the shorter file, Length is
  // filled in.
  EXPECT_EQ(audio.Load(), mrIgnore);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(audio.Length, 6);
  EXPECT_FALSE(audio.IsValid());
}

TEST_F(Analysis, MissingFile) {
  struct Row {
    std::string name;
    std::string title;
  };
  // The text "[not found: name]" is cut to 30 characters too: 12 for the prefix leave 18 of the
  // long name, and the closing bracket is lost.
  const Row rows[] = {
      {"song.mp3", "[not found: song.mp3]"},
      {"a-very-long-file-name-of-forty-chars.mp3", "[not found: a-very-long-file-n"},
  };
  for (const Row& row : rows) {
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.AutoLoad = false;
    audio.SetFileName(dir.file(row.name));
    EXPECT_EQ(audio.Load(), -1);
    EXPECT_EQ(audio.Title, row.title);
    EXPECT_EQ(audio.FileName, dir.file(row.name));
    EXPECT_FALSE(audio.IsValid());
    EXPECT_EQ(audio.Length, 0);
  }
  // A folder is no file.
  std::filesystem::create_directory(dir.path() / "folder.mp3");
  TMPEGAudio folder;
  folder.OnError = nullptr;
  folder.AutoLoad = false;
  folder.SetFileName(dir.file("folder.mp3"));
  EXPECT_EQ(folder.Load(), -1);
  EXPECT_EQ(folder.Title, "[not found: folder.mp3]");
}

TEST_F(Analysis, HandlerAnswersDecideTheResult) {
  struct Row {
    std::vector<std::uint16_t> answers;
    std::int32_t code;
  };
  // Each list holds the handler's answers in order. Retry repeats the analysis and asks again on
  // failure; Cancel and Ignore end the loop and become Load's result, so three answers mean three
  // calls.
  const Row rows[] = {
      {{mrCancel}, mrCancel},
      {{mrIgnore}, mrIgnore},
      {{mrRetry, mrRetry, mrCancel}, mrCancel},
      {{mrRetry, mrIgnore}, mrIgnore},
  };
  for (const Row& row : rows) {
    std::size_t calls = 0;
    std::string titleSeen;
    TMPEGAudio audio;
    audio.AutoLoad = false;
    audio.OnError = [&](TMPEGAudio& a) -> std::uint16_t {
      titleSeen = a.Title;
      // The index stops at the last answer. One call too many then repeats the final answer and
      // fails the count below, instead of reading past the vector.
      return row.answers[std::min(calls++, row.answers.size() - 1)];
    };
    audio.SetFileName(dir.file("missing.mp3"));
    EXPECT_EQ(audio.Load(), row.code);
    EXPECT_EQ(calls, row.answers.size());
    EXPECT_EQ(titleSeen, "[not found: missing.mp3]");
  }
}

TEST_F(Analysis, RetryAnalysesTheFileAgain) {
  const std::string path = dir.file("late.mp3");
  int calls = 0;
  TMPEGAudio audio;
  audio.AutoLoad = false;
  audio.OnError = [&](TMPEGAudio&) -> std::uint16_t {
    ++calls;
    dir.write("late.mp3", fixtures::frames(kMp3, 417, 2));  // the user fixed it before pressing Retry
    return mrRetry;
  };
  audio.SetFileName(path);
  EXPECT_EQ(audio.Load(), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(audio.IsValid());
  EXPECT_EQ(audio.Title, "late.mp3");
}

TEST_F(Analysis, SuccessDoesNotCallTheHandler) {
  int calls = 0;
  TMPEGAudio audio;
  audio.OnError = [&](TMPEGAudio&) -> std::uint16_t {
    ++calls;
    return mrCancel;
  };
  audio.SetFileName(dir.write("song.mp3", fixtures::frames(kMp3, 417, 2)));
  EXPECT_TRUE(audio.IsValid());
  EXPECT_EQ(calls, 0);
}

TEST_F(Analysis, DefaultHandlerAsksThePromptOrCancels) {
  const std::string path = dir.file("missing.mp3");
  TMPEGAudio audio;
  audio.AutoLoad = false;
  audio.SetFileName(path);
  ASSERT_TRUE(audio.OnError);
  EXPECT_EQ(audio.Load(), mrCancel);  // no prompt installed

  std::string asked;
  SetOpenErrorPrompt([&](const std::string& fileName) -> std::uint16_t {
    asked = fileName;
    return mrIgnore;
  });
  EXPECT_EQ(audio.Load(), mrIgnore);
  // The prompt belongs to the whole program and refers to a local variable, so it has to be
  // removed before the test ends.
  SetOpenErrorPrompt(nullptr);
  EXPECT_EQ(asked, path);
}

// ---------------------------------------------------------------------------
// Search limit, file facts, names, events.

// The file is read in 64 KiB blocks: a header whose sync byte is the last
// byte of a block, or whose bytes straddle two blocks, is still found.
TEST_F(Analysis, HeadersAcrossReadBlocksAreFound) {
  // A block is 65536 bytes. A header at 65530 ends before the border, those at 65533 to 65535 are
  // split by it, 65536 starts the second block and 131071 is that block's last byte. The bytes
  // already seen must be carried over to the next block.
  for (const std::size_t at : {65530u, 65533u, 65534u, 65535u, 65536u, 131071u}) {
    SCOPED_TRACE(at);
    TMPEGAudio audio;
    ASSERT_EQ(load(audio, fixtures::concat({fixtures::zeros(at), fixtures::frames(kMp3, 417, 2)})), 0);
    EXPECT_EQ(audio.FirstValidHeader, static_cast<std::int32_t>(at));
  }
}

// The search slides while the read position is not past ScanLimit: a header
// at p is complete once byte p + 3 is read, at read position p + 4.
TEST_F(Analysis, ScanLimitEndsTheSearch) {
  struct Row {
    std::int32_t lead, limit, code;
  };
  // For the pair at 1000 the header is complete at read position 1004, and the last slide starts
  // from 1003: limit 1003 finds it and 1002 does not. For the pair at 1 the same sum gives 4 and
  // 3. A limit of 0 or below means none.
  const Row rows[] = {{1000, 0, 0},    {1000, -5, 0},      {1000, 500, -1}, {1000, 1002, -1},
                      {1000, 1003, 0}, {1000, 100'000, 0}, {1, 3, -1},      {1, 4, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "pair at " << row.lead << ", ScanLimit " << row.limit);
    TMPEGAudio audio;
    audio.ScanLimit = row.limit;
    EXPECT_EQ(load(audio, fixtures::concat({fixtures::zeros(row.lead), fixtures::frames(kMp3, 417, 2)})), row.code);
    EXPECT_EQ(audio.FirstValidHeader, row.code == 0 ? row.lead : audio.Length + 1);
    EXPECT_EQ(audio.ScanLimit, row.limit);
  }
}

// The stamp is the local time of the last change, clamped into the years the
// packed format can hold, so an existing file never has the stamp 0.
TEST_F(Analysis, FileDateFromLastChange) {
  // The times given here are local and so is the stamp, so the expected values do not depend on
  // the time zone the test runs in.
  auto localSeconds = [](int year, int month, int day, int hour, int minute, int second) {
    std::tm tm = fixtures::LocalTm(year, month, day, hour, minute, second);
    return std::mktime(&tm);
  };
  // Packs the DOS date and time: seven bits of years since 1980, four of month and five of day,
  // above five of hours, six of minutes and five of seconds divided by two. The halving is why 7
  // seconds come back as 6. The year 2107 is 127, the largest that fits; it sets the top bit,
  // hence the unsigned arithmetic before the cast.
  auto stamp = [](int year, int month, int day, int hour, int minute, int second) {
    return std::int32_t(std::uint32_t(((year - 1980) << 9) | (month << 5) | day) << 16 |
                        std::uint32_t((hour << 11) | (minute << 5) | (second / 2)));
  };
  using namespace std::chrono;
  auto dateTime = [](year_month_day date, int hour, int minute, int second) {
    const double days = (sys_days(date) - sys_days(1899y / December / 30)).count();
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
  };
  struct Row {
    const char* name;
    std::time_t mtime;
    std::int32_t stamp;
    double dateTime;
  };
  const Row rows[] = {
      {"1970 clamps to 1980", 0, stamp(1980, 1, 1, 0, 0, 0), dateTime(1980y / January / 1, 0, 0, 0)},
      {"2001 (odd seconds)", localSeconds(2001, 2, 3, 4, 5, 7), stamp(2001, 2, 3, 4, 5, 6),
       dateTime(2001y / February / 3, 4, 5, 6)},
      {"2200 clamps to 2107", localSeconds(2200, 6, 1, 12, 0, 0), stamp(2107, 12, 31, 23, 59, 58),
       dateTime(2107y / December / 31, 23, 59, 58)},
  };
  for (const Row& row : rows) {
    const std::string path = dir.write("song.mp3", fixtures::frames(kMp3, 417, 2));
    fixtures::setFileTime(path, row.mtime);
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.SetFileName(path);
    EXPECT_EQ(audio.FileDate, row.stamp) << row.name;
    EXPECT_TRUE(audio.IsValid()) << row.name;
    EXPECT_NEAR(audio.FileDateTime(), row.dateTime, 1e-6) << row.name;
  }
}

TEST(FileDateTime, ZeroWithoutARealStamp) {
  TMPEGAudio audio;
  EXPECT_EQ(audio.FileDateTime(), 0);
  // 21 is the year 2001. Month 13 still fits the four bits of its field, so the value must be
  // checked against the calendar and not just unpacked; the same holds for 30 February and hour 24
  // below.
  audio.FileDate = std::int32_t(((21u << 9) | (13u << 5) | 1u) << 16);  // month 13
  EXPECT_EQ(audio.FileDateTime(), 0);
  audio.FileDate = std::int32_t(((21u << 9) | (2u << 5) | 30u) << 16);  // 30 February
  EXPECT_EQ(audio.FileDateTime(), 0);
  audio.FileDate = std::int32_t(((21u << 9) | (2u << 5) | 3u) << 16 | (24u << 11));  // hour 24
  EXPECT_EQ(audio.FileDateTime(), 0);
}

TEST_F(Analysis, RelativeNamesBecomeAbsolute) {
  dir.write("song.mp3", fixtures::frames(kMp3, 417, 2));
  std::filesystem::create_directory(dir.path() / "sub");
  // The working folder belongs to the whole process. It is saved here and put back at the end, and
  // the checks between are EXPECTs, which do not leave the test before that line.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const char* name : {"song.mp3", "./sub/../song.mp3", "sub//..//song.mp3"}) {
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.SetFileName(name);
    EXPECT_EQ(audio.FileName, dir.file("song.mp3")) << name;
    EXPECT_TRUE(audio.IsValid()) << name;
  }
  std::filesystem::current_path(previous);
}

TEST_F(Analysis, AutoLoadDecidesWhetherSettingTheNameAnalyses) {
  const std::string path = dir.write("song.mp3", fixtures::frames(kMp3, 417, 2));
  TMPEGAudio manual;
  manual.AutoLoad = false;
  manual.SetFileName(path);
  EXPECT_EQ(manual.FileName, path);
  EXPECT_FALSE(manual.IsValid());
  // Still empty and not "BAD": without AutoLoad not even Reset has run.
  EXPECT_EQ(manual.TagID, "");

  TMPEGAudio automatic;
  automatic.SetFileName(path);
  EXPECT_TRUE(automatic.IsValid());
  EXPECT_EQ(automatic.Title, "song.mp3");
}

TEST(TMPEGAudio, ConstructedAndReset) {
  // A new object differs from a reset one: its texts are empty and the genre is 0, while Reset
  // writes "BAD", the placeholder texts, a year of four spaces and genre 255.
  TMPEGAudio audio;
  EXPECT_EQ(audio.TagID, "");
  EXPECT_EQ(audio.Title, "");
  EXPECT_EQ(audio.Year, "");
  EXPECT_EQ(audio.GenreNr, 0);
  EXPECT_EQ(audio.FirstValidHeader, 0);
  EXPECT_EQ(audio.ScanLimit, 0);
  EXPECT_TRUE(audio.AutoLoad);
  EXPECT_TRUE(audio.OnError);
  EXPECT_EQ(audio.DefaultArtist, "Unknown Artist");
  EXPECT_EQ(audio.DefaultTitle, "Unknown Title");
  EXPECT_FALSE(audio.HasTag());

  audio.TagID = "TAG";
  audio.Title = audio.Artist = audio.Album = audio.Comment = "x";
  audio.Year = "1999";
  audio.Track = 3;
  audio.Duration = 9;
  audio.Length = 9999;
  audio.Version = audio.Layer = 1;
  audio.SampleRate = audio.BitRate = 9;
  audio.Mode = 2;
  audio.Copyright = audio.Original = audio.ErrorProt = true;
  audio.Padding = 1;
  audio.FrameSize = 9;
  audio.FileName = "/x";
  audio.FileDate = 9;
  audio.VolumeLabel = "v";
  audio.ScanLimit = 77;
  audio.FirstValidHeader = 55;
  audio.DefaultTitle = "dt";
  audio.Reset();
  EXPECT_EQ(audio.TagID, "BAD");
  EXPECT_EQ(audio.Title, NoTagText);
  EXPECT_EQ(audio.Artist, NoTagText);
  EXPECT_EQ(audio.Album, NoTagText);
  EXPECT_EQ(audio.Comment, NoTagText);
  EXPECT_EQ(audio.Year, "    ");
  EXPECT_EQ(audio.GenreNr, 255);
  EXPECT_EQ(audio.Track, 0);
  EXPECT_EQ(audio.Duration, 0);
  EXPECT_EQ(audio.Length, 0);
  EXPECT_EQ(audio.Version, 0);
  EXPECT_EQ(audio.Layer, 0);
  EXPECT_EQ(audio.SampleRate, 0);
  EXPECT_EQ(audio.BitRate, 0);
  EXPECT_EQ(audio.Mode, 0);
  EXPECT_FALSE(audio.Copyright || audio.Original || audio.ErrorProt);
  EXPECT_EQ(audio.Padding, 0);
  EXPECT_EQ(audio.FrameSize, 0);
  EXPECT_EQ(audio.FileName, "");
  EXPECT_EQ(audio.FileDate, 0);
  EXPECT_EQ(audio.VolumeLabel, "");
  // Owner's settings stay.
  EXPECT_EQ(audio.ScanLimit, 77);
  // Reset leaves this field alone too, so an offset from an earlier file can still be there
  // afterwards. Ask IsValid() before relying on it.
  EXPECT_EQ(audio.FirstValidHeader, 55);
  EXPECT_EQ(audio.DefaultTitle, "dt");
}

TEST_F(Analysis, LongSearchPumpsEvents) {
  int pumps = 0;
  // The hook is shared by the whole program and counts into a local variable, so it is removed
  // right after the load and before the checks.
  SetPumpMessages([&] { ++pumps; });
  TMPEGAudio audio;
  // No pair exists, so the search passes over all 6000 + 1048576 = 1054576 bytes. That is 16 full
  // blocks of 64 KiB, the lower bound, and 1054576 / 300 = 3515 is the upper.
  const std::int32_t code = load(audio, fixtures::concat({fixtures::junk(6000), fixtures::zeros(1 << 20)}));
  SetPumpMessages(nullptr);
  EXPECT_EQ(code, -1);
  EXPECT_GE(pumps, 16);                // at least once in every 64 KiB passed over
  EXPECT_LE(pumps, (6000 + (1 << 20)) / 300);  // at most once per 300 bytes
}

// ---------------------------------------------------------------------------
// Files made by encoders elsewhere (optional).

TEST(Corpus, RealFilesAnalyseWithoutFault) {
  const std::filesystem::path root = std::filesystem::path(KORVALEN_CORPUS_DIR) / "mp3";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << root << " is absent";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.AutoLoad = false;
    audio.SetFileName(entry.path().string());
    const std::int32_t code = audio.Load();
    SCOPED_TRACE(entry.path().string());
    EXPECT_TRUE(code == 0 || code == -1) << code;
    if (code == 0 && entry.file_size() > 5) {
      EXPECT_TRUE(audio.IsValid());
    }
    EXPECT_EQ(audio.Length, entry.file_size() > 5 ? std::int32_t(entry.file_size()) : 0);
    EXPECT_LE(audio.Title.size(), 30u);
    if (audio.IsValid()) {
      EXPECT_GE(audio.FirstValidHeader, 0);
      EXPECT_LT(audio.FirstValidHeader, audio.Length);
      EXPECT_GT(audio.SampleRate, 0);
      EXPECT_TRUE(audio.BitRate == -1 || audio.BitRate >= 8);
    }
  }
  // A corpus folder that exists but holds no files is a failure, not a skip.
  EXPECT_GT(files, 0);

  // Real frames: LAME writes its Xing block into the first frame, which for
  // MPEG 2 and 2.5 Layer III carries 576 samples (frame count * 576 / rate).
  struct Row {
    const char* path;
    int version, sampleRate, duration, frameSize;
  };
  // Expected frame sizes are file length over frame count, as in 8568 / 157 = 54. The first file
  // is cut and has fewer bytes than the 206232 frames it claims, so the division gives 0, while
  // the duration still follows the claim.
  const Row rows[] = {
      {"gh-taglib/mpeg2.mp3", 2, 22050, 5387, 0},                      // 206232 frames: 5387.3 s (cut file)
      {"gh-mutagen/silence-44-s-mpeg2.mp3", 2, 24000, 4, 8568 / 157},  // 157 frames: 3.77 s
      {"gh-mutagen/silence-44-s-mpeg25.mp3", 3, 12000, 4, 4464 / 80},  // 80 frames: 3.84 s
      {"gh-mutagen/no-tags.mp3", 1, 44100, 0, 2504 / 4},               // 4 frames: 0.10 s
  };
  for (const Row& row : rows) {
    const std::filesystem::path path = root / row.path;
    if (!std::filesystem::exists(path)) continue;
    TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.SetFileName(path.string());
    EXPECT_TRUE(audio.IsValid()) << row.path;
    EXPECT_EQ(audio.FirstValidHeader, 0) << row.path;
    EXPECT_EQ(audio.Version, row.version) << row.path;
    EXPECT_EQ(audio.Layer, 3) << row.path;
    EXPECT_EQ(audio.SampleRate, row.sampleRate) << row.path;
    EXPECT_EQ(audio.BitRate, -1) << row.path;
    EXPECT_EQ(audio.Duration, row.duration) << row.path;
    EXPECT_EQ(audio.FrameSize, row.frameSize) << row.path;
  }
}

}  // namespace
