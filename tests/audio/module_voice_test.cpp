// ModuleVoice: opening, the song played once to its end, positions, the
// rendering against libopenmpt's own, files that are no module, and pipes and
// files too large that are refused unread.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "../support/WithinDeadline.h"
#include "ModuleVoice.h"
#include "OpenError.h"

namespace {

using fixtures::Bytes;
using sndlib::ModuleVoice;

constexpr std::size_t Block = 1024;
// The tiny song: 2 orders x 64 rows x 3 ticks of 882 frames (125 BPM).
constexpr std::size_t FramesPerRow = 3 * 882;
constexpr std::size_t TinySongFrames = 2 * 64 * FramesPerRow;
// Far beyond the tiny song, so a song that never ends fails instead of
// hanging the test.
constexpr std::size_t MaxBlocks = 4 * TinySongFrames / Block;

struct ModuleDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};

// libopenmpt alone, set up as a module voice sets it up. Dither is off:
// libopenmpt's default dither is seeded at random, so two modules with
// default settings never render alike.
std::unique_ptr<openmpt_module, ModuleDeleter> referenceModule(const Bytes& bytes) {
  std::unique_ptr<openmpt_module, ModuleDeleter> module(
      openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr));
  if (module) {
    openmpt_module_set_repeat_count(module.get(), 0);
    openmpt_module_select_subsong(module.get(), -1);
    openmpt_module_ctl_set_text(module.get(), "play.at_end", "stop");
    openmpt_module_ctl_set_integer(module.get(), "dither", 0);
  }
  return module;
}

struct ModuleRendering {
  std::vector<std::int16_t> samples;
  std::vector<std::uint64_t> positions;  // one a block
  std::size_t frames = 0;
  bool ended = false;  // a block came back short
};

// Renders in blocks of `block` frames until a block comes back short.
ModuleRendering renderToEnd(ModuleVoice& voice, std::size_t block = Block) {
  ModuleRendering result;
  std::vector<std::int16_t> buffer(block * 2);
  for (std::size_t i = 0; i < MaxBlocks && !result.ended; ++i) {
    const std::size_t got = voice.render(buffer.data(), block);
    result.positions.push_back(voice.position());
    EXPECT_LE(got, block);
    result.samples.insert(result.samples.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got * 2));
    result.frames += got;
    result.ended = got < block;
  }
  return result;
}

std::uint32_t orderOf(std::uint64_t position) { return std::uint32_t(position & 0xFFFF); }
std::uint32_t rowOf(std::uint64_t position) { return std::uint32_t(position >> 16); }

class ModuleVoiceTest : public ::testing::Test {
 protected:
  std::string writeTiny(const std::string& title = "korvalen square") {
    const std::string path = dir.file("tiny.mod");
    fixtures::writeModule(path, fixtures::tinyMod(title));
    return path;
  }

  fixtures::TempDir dir;
};

TEST_F(ModuleVoiceTest, TitlesComeThroughAsWritten) {
  // A title that fills all 20 bytes has no terminating zero.
  for (const std::string title : {"korvalen square", "", "twenty characters!!!"}) {
    SCOPED_TRACE("title \"" + title + "\"");
    auto voice = ModuleVoice::open(writeTiny(title));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->title(), title);
    EXPECT_EQ(voice->orderCount(), 2u);
  }
}

// The artist is the module's own metadata: an XM saved with OpenMPT's song
// properties names one, a MOD has no room for one.
TEST_F(ModuleVoiceTest, ArtistComesFromTheModule) {
  struct Case {
    const char* name;
    fixtures::Bytes bytes;
    const char* title;
    const char* artist;
  };
  const Case cases[] = {{"song.xm", fixtures::tinyXm("xm song", "Xm Composer"), "xm song", "Xm Composer"},
                        {"plain.xm", fixtures::tinyXm("plain xm"), "plain xm", ""},
                        {"song.mod", fixtures::tinyMod("mod song"), "mod song", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto voice = ModuleVoice::open(dir.write(c.name, c.bytes));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->title(), c.title);
    EXPECT_EQ(voice->artist(), c.artist);
  }
}

TEST_F(ModuleVoiceTest, SongPlaysOnceAndEndsByItself) {
  auto voice = ModuleVoice::open(writeTiny());
  ASSERT_NE(voice, nullptr);
  const ModuleRendering song = renderToEnd(*voice);
  ASSERT_TRUE(song.ended) << "still playing after " << song.frames << " frames";
  // Exactly the song: no fade-out tail, no second pass.
  EXPECT_EQ(song.frames, TinySongFrames);
  const auto [low, high] = std::minmax_element(song.samples.begin(), song.samples.end());
  EXPECT_LT(*low, -10000);
  EXPECT_GT(*high, 10000);

  // Once ended it stays ended.
  std::array<std::int16_t, Block * 2> buffer{};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(voice->render(buffer.data(), Block), 0u);
}

TEST_F(ModuleVoiceTest, PositionIsWhereEachBlockStarts) {
  auto voice = ModuleVoice::open(writeTiny());
  ASSERT_NE(voice, nullptr);
  const ModuleRendering song = renderToEnd(*voice);
  ASSERT_TRUE(song.ended);
  ASSERT_EQ(song.positions.size(), TinySongFrames / Block + 1);

  // No block starts on a row boundary (1024 and 2646 have no common multiple
  // within the song), so each block's position is the row its first frame
  // falls in: order 0 rows 0..63, then order 1 rows 0..63.
  std::vector<bool> rowsSeen(2 * 64, false);
  for (std::size_t block = 0; block < song.positions.size(); ++block) {
    const std::size_t songRow = block * Block / FramesPerRow;
    const std::uint64_t position = song.positions[block];
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(orderOf(position), songRow / 64);
    EXPECT_EQ(rowOf(position), songRow % 64);
    rowsSeen[songRow] = true;
  }
  // Blocks are shorter than rows, so every row of both orders was reported.
  EXPECT_EQ(std::count(rowsSeen.begin(), rowsSeen.end(), true), 128);
}

TEST_F(ModuleVoiceTest, RendersExactlyAsLibopenmptAlone) {
  const Bytes bytes = fixtures::tinyMod();
  const std::string path = dir.file("tiny.mod");
  fixtures::writeModule(path, bytes);
  auto voice = ModuleVoice::open(path);
  ASSERT_NE(voice, nullptr);
  // The module was read whole: the file is no longer needed.
  std::filesystem::remove(path);
  const ModuleRendering song = renderToEnd(*voice);
  ASSERT_TRUE(song.ended);

  auto reference = referenceModule(bytes);
  ASSERT_NE(reference, nullptr);
  std::vector<std::int16_t> expected(song.samples.size() + Block * 2);
  std::size_t expectedFrames = 0;
  while (expectedFrames * 2 < expected.size()) {
    const std::size_t got = openmpt_module_read_interleaved_stereo(reference.get(), sndlib::OutputRate, Block,
                                                                   expected.data() + expectedFrames * 2);
    expectedFrames += got;
    if (got < Block) break;
  }
  ASSERT_EQ(song.frames, expectedFrames);
  expected.resize(expectedFrames * 2);
  const auto mismatch = std::mismatch(song.samples.begin(), song.samples.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == song.samples.end())
      << "first difference at sample " << (mismatch.first - song.samples.begin()) << ": " << *mismatch.first
      << " instead of " << *mismatch.second;
}

// The time the module library estimates at load is what playing takes:
// 128 rows of 60 ms.
TEST_F(ModuleVoiceTest, DurationIsThePlayingTime) {
  auto voice = ModuleVoice::open(dir.write("tiny.mod", fixtures::tinyMod()));
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->durationMicroseconds(), 7'680'000u);
  const ModuleRendering song = renderToEnd(*voice);
  EXPECT_EQ(song.frames * 1'000'000 / sndlib::OutputRate, voice->durationMicroseconds());
}

// A seek goes through libopenmpt's own: the frame it lands on is the time
// libopenmpt reports there, what follows is what libopenmpt alone renders
// after the same seek, and the position is that of the order and row
// reached. At or past the end the song is over; from there it can go back.
TEST_F(ModuleVoiceTest, SeeksLandWhereLibopenmptDoes) {
  using Target = sndlib::Voice::SeekTarget;
  const Bytes bytes = fixtures::tinyMod();
  auto voice = ModuleVoice::open(dir.write("tiny.mod", bytes));
  ASSERT_NE(voice, nullptr);
  std::vector<std::int16_t> scratch(Block * 2);
  voice->render(scratch.data(), Block);  // somewhere in the song first

  struct Case {
    const char* name;
    Target target;
    std::uint32_t order, row;  // reported right after the seek
  };
  const Case cases[] = {
      {"order 1", {Target::Kind::Order, 1}, 1, 0},
      {"back to the start", {Target::Kind::Frame, 0}, 0, 0},
      {"row 20 of order 1 by time", {Target::Kind::Frame, (64 + 20) * FramesPerRow}, 1, 20},
      {"order 0 again", {Target::Kind::Order, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::uint64_t> landed = voice->seek(c.target);
    ASSERT_TRUE(landed.has_value());
    EXPECT_EQ(orderOf(voice->position()), c.order);

    auto reference = referenceModule(bytes);
    ASSERT_NE(reference, nullptr);
    const double seconds =
        c.target.kind == Target::Kind::Order
            ? openmpt_module_set_position_order_row(reference.get(), std::int32_t(c.target.value), 0)
            : openmpt_module_set_position_seconds(reference.get(), double(c.target.value) / sndlib::OutputRate);
    EXPECT_EQ(*landed, std::uint64_t(std::llround(seconds * sndlib::OutputRate)));
    // The row is the one libopenmpt says it is at, which for a time on a
    // row's start may be the row after it.
    EXPECT_EQ(rowOf(voice->position()), std::uint32_t(openmpt_module_get_current_row(reference.get())));
    EXPECT_NEAR(double(rowOf(voice->position())), double(c.row), 1.0);
    std::vector<std::int16_t> expected(Block * 2 * 8), got(Block * 2 * 8);
    for (std::size_t b = 0; b < 8; ++b) {
      ASSERT_EQ(openmpt_module_read_interleaved_stereo(reference.get(), sndlib::OutputRate, Block,
                                                       expected.data() + b * Block * 2),
                Block);
      ASSERT_EQ(voice->render(got.data() + b * Block * 2, Block), Block);
    }
    EXPECT_TRUE(got == expected) << "the sound after the seek differs from libopenmpt's";
  }

  // Past the end, and an order that is not there.
  EXPECT_EQ(voice->seek({Target::Kind::Frame, TinySongFrames + 1000}), std::optional<std::uint64_t>(TinySongFrames));
  EXPECT_EQ(voice->render(scratch.data(), Block), 0u);
  EXPECT_EQ(voice->seek({Target::Kind::Order, 2}), std::nullopt);
  EXPECT_EQ(voice->render(scratch.data(), Block), 0u);  // still over
  ASSERT_EQ(voice->seek({Target::Kind::Frame, 0}), std::optional<std::uint64_t>(0));
  EXPECT_EQ(renderToEnd(*voice).frames, TinySongFrames);
}

TEST_F(ModuleVoiceTest, SampleDataCutShortStillPlays) {
  // Modules whose sample data was cut off in transfer are common; libopenmpt
  // plays what is there, and so does the voice.
  Bytes bytes = fixtures::tinyMod();
  bytes.erase(bytes.end() - 10, bytes.end());
  const std::string path = dir.write("cut.mod", bytes);
  auto voice = ModuleVoice::open(path);
  ASSERT_NE(voice, nullptr);
  const ModuleRendering song = renderToEnd(*voice);
  EXPECT_TRUE(song.ended);
  EXPECT_EQ(song.frames, TinySongFrames);
}

// A 16-bit stereo PCM WAV file holding a sine tone.
Bytes wavBytes(std::size_t frames) {
  Bytes out;
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto put16 = [&](std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  };
  fixtures::appendText(out, "RIFF");
  put32(std::uint32_t(36 + frames * 4));
  fixtures::appendText(out, "WAVEfmt ");
  put32(16);
  put16(1);
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  fixtures::appendText(out, "data");
  put32(std::uint32_t(frames * 4));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto value = std::uint16_t(std::int16_t((i % 100) < 50 ? 8000 : -8000));
    put16(value);
    put16(value);
  }
  return out;
}

Bytes randomBytes(std::size_t size) {
  std::mt19937 generator(20240607);
  Bytes out(size);
  for (auto& byte : out) byte = std::uint8_t(generator());
  return out;
}

using sndlib::OpenFailure;

struct BadInput {
  const char* name;
  std::function<std::string(const fixtures::TempDir&)> make;  // returns the path to open
  OpenFailure failure = OpenFailure::Format;
};

class ModuleVoiceBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(ModuleVoiceBadInput, OpensNothing) {
  fixtures::TempDir dir;
  sndlib::OpenError error;
  EXPECT_EQ(ModuleVoice::open(GetParam().make(dir), &error), nullptr);
  EXPECT_EQ(int(error.failure), int(GetParam().failure));
}

const Bytes TinyMod = fixtures::tinyMod();

INSTANTIATE_TEST_SUITE_P(
    Files, ModuleVoiceBadInput,
    ::testing::Values(
        BadInput{"Missing", [](const fixtures::TempDir& d) { return d.file("missing.mod"); }, OpenFailure::Missing},
        BadInput{"Folder", [](const fixtures::TempDir& d) { return d.path().string(); }, OpenFailure::NotAFile},
        BadInput{"Empty", [](const fixtures::TempDir& d) { return d.write("empty.mod", {}); }},
        BadInput{"OneByte", [](const fixtures::TempDir& d) { return d.write("one.mod", {'M'}); }},
        BadInput{"CutInsideHeader",
                 [](const fixtures::TempDir& d) {
                   return d.write("cut.mod", Bytes(TinyMod.begin(), TinyMod.begin() + 600));
                 }},
        BadInput{"CutBeforeFormatTag",
                 [](const fixtures::TempDir& d) {
                   return d.write("cut.mod", Bytes(TinyMod.begin(), TinyMod.begin() + fixtures::ModHeaderBytes - 1));
                 }},
        BadInput{"RandomBytes", [](const fixtures::TempDir& d) { return d.write("noise.mod", randomBytes(4096)); }},
        BadInput{"WavNamedMod", [](const fixtures::TempDir& d) { return d.write("tone.mod", wavBytes(4410)); }},
        BadInput{"Mp3NamedMod",
                 [](const fixtures::TempDir& d) {
                   return d.write("song.mod", fixtures::concat({fixtures::id3v2(64),
                                                                fixtures::frames(fixtures::Mpeg1Layer3(), 417, 40)}));
                 }}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// A named pipe under a module's name is refused from its status, without
// waiting for a writer. A file larger than any real module is refused before
// any of it is read: it starts with the tiny song, which would open if it
// were read. Each open runs in a child with a deadline, so that an open that
// waits fails the test.
TEST(ModuleVoiceRefusal, PipesAndOversizedFilesAtOnce) {
  fixtures::TempDir dir;
  const std::string pipe = dir.file("x.mod");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string big = dir.write("big.mod", TinyMod);
  ASSERT_EQ(::truncate(big.c_str(), off_t(ModuleVoice::MaxFileBytes + 1)), 0);  // sparse: no room on the disk
  struct Row {
    const char* what;
    std::string path;
    OpenFailure failure;
  };
  for (const Row& row : {Row{"named pipe", pipe, OpenFailure::NotAFile},
                         Row{"one byte above the bound", big, OpenFailure::TooLarge}}) {
    SCOPED_TRACE(row.what);
    const auto outcome = fixtures::OutcomeWithin(std::chrono::seconds(10), [&]() -> std::string {
      sndlib::OpenError error;
      if (ModuleVoice::open(row.path, &error)) return "opened";
      return "failure " + std::to_string(int(error.failure));
    });
    if (!outcome) {
      ADD_FAILURE() << "the open hung or failed otherwise";
      continue;
    }
    EXPECT_EQ(*outcome, "failure " + std::to_string(int(row.failure)));
  }
}

// Real modules and crafted broken ones (the gh-libxmp/f folders): each either
// fails to open or plays its first seconds without fault.
TEST(ModuleVoiceCorpus, EveryFileOpensCleanlyOrNotAtAll) {
  const std::filesystem::path root(KORVALEN_CORPUS_DIR);
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  constexpr std::size_t BlocksToPlay = 3 * sndlib::OutputRate / Block;
  std::vector<std::int16_t> buffer(Block * 2);
  int opened = 0;
  for (const char* kind : {"mod", "xm", "it", "s3m", "mtm", "mo3"}) {
    if (!std::filesystem::is_directory(root / kind)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / kind)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      SCOPED_TRACE(path);
      // Songs from real use (the libxmp m/ folders and MegaZeux's modules)
      // must open.
      const bool realSong =
          path.find("/gh-libxmp/m/") != std::string::npos || path.find("/gh-megazeux/") != std::string::npos;
      auto voice = ModuleVoice::open(path);
      if (!voice) {
        EXPECT_FALSE(realSong) << "a real song did not open";
        continue;
      }
      ++opened;
      if (realSong) {
        EXPECT_GT(voice->orderCount(), 0u);
      }
      bool ended = false;
      for (std::size_t i = 0; i < BlocksToPlay; ++i) {
        const std::size_t got = voice->render(buffer.data(), Block);
        if (ended) {
          ASSERT_EQ(got, 0u) << "played again after its end";
        }
        ASSERT_LE(got, Block);
        ended = got < Block;
      }
    }
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
