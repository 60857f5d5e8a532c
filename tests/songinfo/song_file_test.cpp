// The facts of each kind of song, made here by the Debian encoders (lame,
// flac, oggenc, opusenc, ffmpeg) or byte by byte (a module, a package):
// the texts as the window names the song, the length as the player plays it
// (the encoded frame count, or libopenmpt's own rendering of the module),
// and nothing for what is no song. The same files read by many threads at
// once give the same facts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "../support/AudioFixtures.h"
#include "../support/EncodedFixtures.h"
#include "../support/ModuleRendering.h"
#include "../support/PackageFixtures.h"
#include "SongFile.h"

namespace playlist {
inline void PrintTo(const SongFacts& facts, std::ostream* out) {
  *out << "{\"" << facts.title << "\", \"" << facts.artist << "\", \"" << facts.album << "\", " << facts.lengthMs
       << " ms}";
}
}  // namespace playlist

namespace {

using playlist::SongFacts;

// 0.7 s of noise at the file's own rate: every length below is 700 ms.
constexpr std::int64_t ToneMs = 700;

std::string NoiseWav(const fixtures::TempDir& dir, int rate) {
  const std::string path = dir.file("noise-" + std::to_string(rate) + ".wav");
  if (!std::filesystem::exists(path))
    fixtures::writeWav16(path, rate, 2, fixtures::noise(std::size_t(rate) * ToneMs / 1000, 2, 7));
  return path;
}

struct EncodedCase {
  const char* name;
  const char* tool;
  int rate;
  // The tool's arguments; "IN" and "OUT" stand for the WAV and the file made.
  std::vector<std::string> args;
  const char* file;
  SongFacts expected;
};

const std::vector<EncodedCase> EncodedCases = {
    {"mp3_id3v2", "lame", 44100,
     {"--quiet", "-b", "128", "--add-id3v2", "--tt", "Kühle Nacht", "--ta", "Ayla", "--tl", "Winter", "IN", "OUT"},
     "song.mp3", {"Kühle Nacht", "Ayla", "Winter", ToneMs}},
    // The window shows "- this song has no name -" for it: no title.
    {"mp3_untagged", "lame", 44100, {"--quiet", "-b", "128", "IN", "OUT"}, "plain.mp3", {"", "", "", ToneMs}},
    {"mp3_48k_vbr", "lame", 48000, {"--quiet", "-V", "4", "--resample", "48", "--tt", "Vbr", "IN", "OUT"},
     "vbr.mp3", {"Vbr", "", "", ToneMs}},
    {"flac_two_artists", "flac", 48000,
     {"--silent", "-T", "TITLE=Ljós", "-T", "ARTIST=One", "-T", "ARTIST=Two", "-T", "ALBUM=Pair", "-o", "OUT", "IN"},
     "song.flac", {"Ljós", "One, Two", "Pair", ToneMs}},
    {"ogg_vorbis", "oggenc", 44100, {"-Q", "-t", "Vorbis", "-a", "Ogg", "-l", "Xiph", "-o", "OUT", "IN"}, "song.ogg",
     {"Vorbis", "Ogg", "Xiph", ToneMs}},
    {"opus", "opusenc", 48000, {"--quiet", "--title", "Opus", "--artist", "Celt", "--album", "Silk", "IN", "OUT"},
     "song.opus", {"Opus", "Celt", "Silk", ToneMs}},
    {"wav_riff_info", "ffmpeg", 22050,
     {"-nostdin", "-v", "error", "-y", "-i", "IN", "-metadata", "title=Riff", "-metadata", "artist=Info", "-c:a",
      "pcm_s16le", "OUT"},
     "song.wav", {"Riff", "Info", "", ToneMs}},
    // Named for what it is not: the content decides.
    {"flac_named_ogg", "flac", 44100, {"--silent", "-T", "TITLE=Inside", "-o", "OUT", "IN"}, "flac-inside.ogg",
     {"Inside", "", "", ToneMs}},
};

void PrintTo(const EncodedCase& c, std::ostream* out) { *out << c.name; }

class EncodedSong : public testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedSong, NamedAsTheWindowDoesWithTheLengthThatPlays) {
  const EncodedCase& c = GetParam();
  if (fixtures::findOnPath(c.tool).empty()) GTEST_SKIP() << c.tool << " is not installed";
  fixtures::TempDir dir;
  const std::string out = dir.file(c.file);
  std::vector<std::string> args = c.args;
  for (std::string& arg : args) {
    if (arg == "IN") arg = NoiseWav(dir, c.rate);
    if (arg == "OUT") arg = out;
  }
  std::string message;
  ASSERT_TRUE(fixtures::runEncoder(c.tool, args, nullptr, &message)) << message;

  const std::optional<SongFacts> facts = songinfo::ReadSongFacts(out);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->title, c.expected.title);
  EXPECT_EQ(facts->artist, c.expected.artist);
  EXPECT_EQ(facts->album, c.expected.album);
  EXPECT_NEAR(double(facts->lengthMs), double(c.expected.lengthMs), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EncodedSong, testing::ValuesIn(EncodedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModuleCase {
  const char* file;
  fixtures::Bytes bytes;
  const char* title;
  const char* artist;
};

// A module without a title has none (the window's "- this song has no
// name -" is no title).
TEST(ModuleFacts, ItsOwnTitleAndTheTimeLibopenmptRendersIt) {
  const std::vector<ModuleCase> cases = {
      {"song.mod", fixtures::tinyMod("square song"), "square song", ""},
      {"untitled.mod", fixtures::tinyMod(""), "", ""},
      {"song.xm", fixtures::tinyXm("xm song", "Tracker"), "xm song", "Tracker"},
  };
  fixtures::TempDir dir;
  for (const ModuleCase& c : cases) {
    const std::int64_t renderedMs = std::int64_t(fixtures::LibopenmptRendering(c.bytes).size() / 2 * 1000 / 44100);
    ASSERT_GT(renderedMs, 0) << c.file;
    const std::optional<SongFacts> facts = songinfo::ReadSongFacts(dir.write(c.file, c.bytes));
    ASSERT_TRUE(facts) << c.file;
    EXPECT_EQ(facts->title, c.title);
    EXPECT_EQ(facts->artist, c.artist);
    EXPECT_EQ(facts->album, "");
    EXPECT_NEAR(double(facts->lengthMs), double(renderedMs), 3.0) << c.file;
  }
}

TEST(ModuleFacts, APackageIsASongOfUnknownLength) {
  fixtures::TempDir dir;
  fixtures::PackageLayout layout;
  layout.module = fixtures::tinyMod("packed");
  const std::optional<SongFacts> facts = songinfo::ReadSongFacts(dir.write("music.umx", fixtures::buildPackage(layout).bytes));
  ASSERT_TRUE(facts);
  EXPECT_EQ(*facts, SongFacts{});
}

fixtures::Bytes Cut(fixtures::Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(NoSong, WhatIsNoSongOfAKnownFormatHasNoFacts) {
  fixtures::TempDir dir;
  const fixtures::Bytes text = fixtures::Bytes(4000, std::uint8_t('x'));
  std::filesystem::create_directory(dir.file("folder.mp3"));
  ASSERT_EQ(::mkfifo(dir.file("pipe.flac").c_str(), 0600), 0);
  for (const std::string& path : {dir.file("missing.mp3"), dir.file("folder.mp3"), dir.file("pipe.flac"),
                                  dir.write("text.mp3", text), dir.write("text.flac", text),
                                  dir.write("notes.txt", text), dir.write("empty.ogg", {}),
                                  dir.write("cut.mod", Cut(fixtures::tinyMod(), 100))})
    EXPECT_EQ(songinfo::ReadSongFacts(path), std::nullopt) << path;
}

TEST(ManyThreads, ReadTheSameFactsAtOnce) {
  if (fixtures::findOnPath("flac").empty() || fixtures::findOnPath("lame").empty())
    GTEST_SKIP() << "flac or lame is not installed";
  fixtures::TempDir dir;
  const std::string wav = NoiseWav(dir, 44100);
  std::vector<std::string> paths = {wav, dir.write("song.mod", fixtures::tinyMod("threads")), dir.file("song.flac"),
                                    dir.file("song.mp3")};
  std::string message;
  ASSERT_TRUE(fixtures::runEncoder("flac", {"--silent", "-T", "TITLE=F", "-o", paths[2], wav}, nullptr, &message));
  ASSERT_TRUE(fixtures::runEncoder("lame", {"--quiet", "--tt", "M", wav, paths[3]}, nullptr, &message));
  std::vector<std::optional<SongFacts>> alone;
  for (const std::string& path : paths) alone.push_back(songinfo::ReadSongFacts(path));
  for (const auto& facts : alone) ASSERT_TRUE(facts);

  std::atomic<int> differing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        for (std::size_t i = 0; i < paths.size(); ++i) {
          const std::size_t at = (i + std::size_t(t)) % paths.size();
          if (songinfo::ReadSongFacts(paths[at]) != alone[at]) ++differing;
        }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differing.load(), 0);
}

}  // namespace
