// List play heard through an output paced like a sound device: songs that
// run into each other come out back to back, not a frame between them, and
// commands right at a song's end leave nothing of the next song behind.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/AudioFixtures.h"
#include "../support/ControllerRig.h"
#include "../support/ManualOutput.h"
#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "../support/PacedOutput.h"
#include "../support/TagFixtures.h"
#include "../support/SoloRendering.h"
#include "OutputBackend.h"
#include "PlaybackController.h"
#include "Sndlib.h"
#include "SongOpener.h"

namespace {

using namespace std::chrono_literals;
using Samples = std::vector<std::int16_t>;
using Command = fixtures::ControllerRig::Command;

using fixtures::DistinctRamp;

std::string WriteRamp(const fixtures::TempDir& dir, const std::string& name, int rate, int channels, int frames,
                      int seed) {
  fixtures::writeWav16(dir.file(name), rate, channels, DistinctRamp(frames, channels, seed));
  return dir.file(name);
}

// A module of a third of a second: sixteen rows at one tick a row, then a
// pattern break that ends it.
fixtures::Bytes ShortModule() {
  fixtures::ModLayout layout = fixtures::tinySong("short");
  layout.orders = {0};
  layout.notes = {{0, 0, 0, fixtures::PeriodC, 1, fixtures::EffectSetSpeed, 1},
                  {0, 0, 1, fixtures::PeriodG, 1},
                  {0, 15, 2, 0, 0, 0xD, 0}};
  return fixtures::buildMod(layout);
}

Samples Join(std::initializer_list<Samples> parts) {
  Samples joined;
  for (const Samples& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// How many frames `heard` and `song` share from their starts.
std::size_t Common(const Samples& heard, const Samples& song) {
  std::size_t frames = 0;
  while (frames * 2 + 1 < std::min(heard.size(), song.size()) && heard[frames * 2] == song[frames * 2] &&
         heard[frames * 2 + 1] == song[frames * 2 + 1])
    ++frames;
  return frames;
}

// What was heard, taken apart into the songs in their order: each part
// the song from its first frame on, after some silence.
struct Part {
  std::size_t silenceBefore = 0, frames = 0;
};

std::vector<Part> Parts(const Samples& heard, const std::vector<Samples>& songs) {
  std::vector<Part> parts;
  std::size_t at = 0;
  const std::size_t end = heard.size() / 2;
  for (const Samples& song : songs) {
    Part part;
    while (at + part.silenceBefore < end && heard[2 * (at + part.silenceBefore)] == 0 &&
           heard[2 * (at + part.silenceBefore) + 1] == 0)
      ++part.silenceBefore;
    at += part.silenceBefore;
    part.frames = Common(Samples(heard.begin() + std::ptrdiff_t(2 * at), heard.end()), song);
    at += part.frames;
    parts.push_back(part);
  }
  if (at != end) parts.clear();  // something else was heard
  return parts;
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class ListPlay : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override {
    if (rig) {
      rig->close();
      rig.reset();
    }
    SND_Free();
  }

  Samples Alone(const std::string& path) { return fixtures::RenderedAlone(path, dir.file("alone.wav")); }

  // The player on a device-paced output, `speed` times real time.
  fixtures::PacedOutput* Start(const std::vector<std::string>& rows, double speed) {
    auto paced = std::make_unique<fixtures::PacedOutput>(1024, speed);
    fixtures::PacedOutput* output = paced.get();
    EXPECT_NE(SND_InitOutput(std::move(paced)), 0);
    SND_Start();
    rig = std::make_unique<fixtures::ControllerRig>();
    rig->setRows(rows);
    return output;
  }

  // The test's event loop: the ends are told to the controller as they come.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    return WaitFor(
        [&] {
          rig->deliverEnds();
          return done();
        },
        limit);
  }

  fixtures::TempDir dir;
  std::unique_ptr<fixtures::ControllerRig> rig;
};

// Modules, MP3s and WAVs, resampled ones too, of lengths that are no
// multiples of a block: the device gets each song whole and the next one's
// first frame right after the last frame of the one before.
TEST_F(ListPlay, SongsFollowEachOtherWithoutAFrameBetween) {
  std::vector<std::string> rows = {WriteRamp(dir, "a.wav", 44100, 2, 9001, 1),
                                   dir.write("song.mod", ShortModule()),
                                   WriteRamp(dir, "half.wav", 22050, 1, 6007, 2),
                                   WriteRamp(dir, "b.wav", 44100, 2, 7003, 3)};
  if (fixtures::lameAvailable()) {
    fixtures::writeToneWav(dir.file("tone.wav"), 44100, 2, SF_FORMAT_PCM_16, 30011);
    fixtures::encodeMp3(dir.file("tone.wav"), 44100, dir.file("tone.mp3"), "-b 128");
    rows.insert(rows.begin() + 2, dir.file("tone.mp3"));
  }
  Samples expected;
  for (const std::string& row : rows) {
    const Samples alone = Alone(row);
    expected.insert(expected.end(), alone.begin(), alone.end());
  }

  fixtures::PacedOutput* output = Start(rows, 1.0);
  ASSERT_TRUE(rig->run(Command::PlayList));
  ASSERT_TRUE(RunUntil([&] { return !rig->state().ListMode; }));
  ASSERT_TRUE(WaitFor([&] { return output->heard().size() >= expected.size(); }, 5s));
  const Samples heard = output->heard();
  ASSERT_EQ(heard.size(), expected.size()) << "frames between the songs: "
                                           << (std::ptrdiff_t(heard.size()) - std::ptrdiff_t(expected.size())) / 2;
  EXPECT_TRUE(heard == expected);
  EXPECT_EQ(rig->selected(), int(rows.size()) - 1);
  EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::Idle);
}

// Rows that do not play, between songs and at the ends of the list: a file
// that is gone, one named .flac whose bytes are no FLAC, one of a format the
// player does not know. List play passes over each, marks it with the
// reason, and the songs around them follow each other without a frame
// between them, whole and in order.
TEST_F(ListPlay, RowsThatDoNotPlayArePassedOverAndMarked) {
  const std::string gone = dir.file("gone.wav");
  const std::string damaged = dir.write("damaged.flac", fixtures::junk(5000));
  const std::string unknown = dir.write("notes.xyz", fixtures::Bytes(3000, 7));
  const std::vector<std::string> songs = {WriteRamp(dir, "a.wav", 44100, 2, 5003, 1),
                                          WriteRamp(dir, "b.wav", 44100, 2, 6007, 2),
                                          WriteRamp(dir, "c.wav", 22050, 1, 3001, 3)};
  const std::vector<std::string> rows = {gone, songs[0], damaged, unknown, songs[1], gone, songs[2], damaged};
  Samples expected;
  for (const std::string& song : songs) {
    const Samples alone = Alone(song);
    expected.insert(expected.end(), alone.begin(), alone.end());
  }

  fixtures::PacedOutput* output = Start(rows, 4.0);
  // The damaged file's reason is the layer's own words for it. Asking for
  // it loads every decoder module that tries the file, which the songs here,
  // a few milliseconds long at this pace, would not wait for.
  const std::string refused = playback::OpenSong(damaged, damaged, false).reason;
  ASSERT_FALSE(refused.empty());
  ASSERT_TRUE(rig->run(Command::PlayList));
  EXPECT_EQ(rig->selected(), 1);
  ASSERT_TRUE(RunUntil([&] { return !rig->state().ListMode; }));
  ASSERT_TRUE(WaitFor([&] { return output->heard().size() >= expected.size(); }, 5s));
  const Samples heard = output->heard();
  ASSERT_EQ(heard.size(), expected.size()) << "frames between the songs: "
                                           << (std::ptrdiff_t(heard.size()) - std::ptrdiff_t(expected.size())) / 2;
  EXPECT_TRUE(heard == expected);
  EXPECT_TRUE(rig->errors.empty());
  EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::Idle);
  EXPECT_EQ(rig->selected(), 7);  // the last row tried

  const std::string missing = "No such file or directory", unknownFormat = "- unknown file format -";
  EXPECT_EQ(rig->marks(), (std::vector<std::string>{missing, "", refused, unknownFormat, "", missing, "", refused}));
}

// A list where no row plays: list play ends at once with nothing playing,
// every row marked, no error shown; a skip onto such rows ends it alike.
TEST_F(ListPlay, AListOfRowsThatDoNotPlayEndsListPlay) {
  const std::vector<std::string> bad = {dir.file("gone.wav"), dir.write("damaged.flac", fixtures::junk(5000)),
                                        dir.write("notes.xyz", fixtures::Bytes(3000, 7))};
  fixtures::PacedOutput* output = Start(bad, 4.0);
  ASSERT_TRUE(rig->run(Command::PlayList));
  EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::Idle);
  EXPECT_FALSE(rig->state().ListMode);
  EXPECT_EQ(rig->controller().PlayingChannel(), 0u);
  EXPECT_EQ(rig->controller().QueuedChannel(), 0u);
  EXPECT_EQ(rig->selected(), 2);
  EXPECT_TRUE(rig->errors.empty());
  for (const std::string& mark : rig->marks()) EXPECT_FALSE(mark.empty());
  const std::size_t blocks = output->blocks();
  ASSERT_TRUE(WaitFor([&] { return output->blocks() > blocks + 4; }));
  EXPECT_TRUE(std::all_of(output->heard().begin(), output->heard().end(), [](std::int16_t s) { return s == 0; }));

  // Next from a song onto them: the song stops, and nothing follows.
  std::vector<std::string> rows = {WriteRamp(dir, "a.wav", 44100, 2, 44100, 1)};
  rows.insert(rows.end(), bad.begin(), bad.end());
  rig->setRows(rows);
  ASSERT_TRUE(rig->run(Command::PlayList));
  EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::ListPlaying);
  EXPECT_EQ(rig->controller().QueuedChannel(), 0u);
  ASSERT_TRUE(rig->run(Command::Next));
  EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::Idle);
  EXPECT_EQ(rig->controller().PlayingChannel(), 0u);
  EXPECT_EQ(rig->selected(), 3);
  EXPECT_TRUE(rig->errors.empty());
}

// A file found not to play is not opened again in the same pass of list
// play, also when it comes back meanwhile; the next pass plays it, and its
// rows lose their marks as they play.
TEST_F(ListPlay, AFileThatComesBackPlaysInTheNextPass) {
  const std::string gone = dir.file("gone.wav");
  const std::vector<std::string> rows = {gone, WriteRamp(dir, "a.wav", 44100, 2, 3001, 1), gone,
                                         WriteRamp(dir, "b.wav", 44100, 2, 4001, 2)};
  const Samples a = Alone(rows[1]), b = Alone(rows[3]);
  // What the file will be once it is back (heard alone before the player runs).
  const Samples back = Alone(WriteRamp(dir, "back.wav", 44100, 2, 2003, 3));
  fixtures::PacedOutput* output = Start(rows, 4.0);
  ASSERT_TRUE(rig->run(Command::PlayList));
  EXPECT_EQ(rig->selected(), 1);
  EXPECT_EQ(rig->marks(), (std::vector<std::string>{"No such file or directory", "", "No such file or directory", ""}));
  WriteRamp(dir, "gone.wav", 44100, 2, 2003, 3);
  ASSERT_TRUE(RunUntil([&] { return !rig->state().ListMode; }));
  ASSERT_TRUE(WaitFor([&] { return output->heard().size() >= a.size() + b.size(); }, 5s));
  EXPECT_TRUE(output->heard() == Join({a, b}));
  EXPECT_FALSE(rig->marks()[2].empty());

  const std::size_t before = output->heard().size();
  ASSERT_TRUE(rig->run(Command::PlayList));
  ASSERT_TRUE(RunUntil([&] { return !rig->state().ListMode; }));
  const Samples whole = Join({back, a, back, b});
  ASSERT_TRUE(WaitFor([&] { return output->heard().size() >= before + whole.size(); }, 5s));
  // Silence between the passes, then every row.
  const Samples heard = output->heard();
  const auto second = heard.end() - std::ptrdiff_t(whole.size());
  EXPECT_TRUE(std::all_of(heard.begin() + std::ptrdiff_t(before), second, [](std::int16_t s) { return s == 0; }));
  EXPECT_TRUE(Samples(second, heard.end()) == whole);
  EXPECT_EQ(rig->marks(), std::vector<std::string>(4));
}

// Stop or Next right where a song ends, in the block that already carries
// the next song's first frames, or just before it: Stop leaves nothing of
// the queued song to be heard; Next goes on with the row after.
TEST_F(ListPlay, StopAndNextRightAtASongsEnd) {
  const int frames[] = {5003, 6007, 4001};
  std::vector<std::string> rows;
  std::vector<Samples> songs;
  for (int i = 0; i < 3; ++i) {
    const char* const names[] = {"s0.wav", "s1.wav", "s2.wav"};
    rows.push_back(WriteRamp(dir, names[i], 44100, 2, frames[i], i + 1));
    songs.push_back(Alone(rows.back()));
  }
  enum class At { TheEnd, JustBefore };
  for (const Command command : {Command::Stop, Command::Next})
    for (const At at : {At::TheEnd, At::JustBefore}) {
      SCOPED_TRACE(command == Command::Stop ? "Stop" : "Next");
      SCOPED_TRACE(at == At::TheEnd ? "at the end" : "just before the end");
      fixtures::PacedOutput* output = Start(rows, 1.0);
      ASSERT_TRUE(rig->run(Command::PlayList));
      const SND_HANDLE first = rig->controller().PlayingChannel();
      if (at == At::TheEnd) {
        // The layer has told of the end; the controller has not heard it yet.
        ASSERT_TRUE(rig->waitForEnd(first));
      } else {
        ASSERT_TRUE(WaitFor([&] { return SND_ChannelGetFramesHeard(first) + 2500 >= std::uint64_t(frames[0]); }));
      }
      ASSERT_TRUE(rig->run(command));
      if (command == Command::Stop) {
        const std::size_t blocksAtCommand = output->blocks();
        ASSERT_TRUE(WaitFor([&] { return output->blocks() > blocksAtCommand + 10; }));
        rig->deliverEnds();
        EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::Idle);
        // The first song, and of the second only what a block carried
        // before the Stop, right after it: from its first frame, and
        // nothing after.
        const std::vector<Part> parts = Parts(output->heard(), {songs[0], songs[1]});
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_GT(parts[0].frames, 0u);
        // Under load the song may have ended before the command after all.
        const bool ended = parts[0].frames == std::size_t(frames[0]);
        if (at == At::TheEnd) {
          EXPECT_TRUE(ended);
        }
        EXPECT_EQ(parts[1].silenceBefore, 0u);
        EXPECT_LE(parts[1].frames, std::size_t(2 * 1024));
        if (!ended) {
          EXPECT_EQ(parts[1].frames, 0u);
        }
      } else {
        ASSERT_TRUE(RunUntil([&] { return !rig->state().ListMode; }));
        // The end is told as the block with the last frame is handed over:
        // the output keeps it a moment later.
        const std::size_t blocksAtEnd = output->blocks();
        ASSERT_TRUE(WaitFor([&] { return output->blocks() > blocksAtEnd + 1; }));
        const std::vector<Part> parts = Parts(output->heard(), songs);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_GT(parts[0].frames, 0u);
        EXPECT_EQ(parts[2].frames, std::size_t(frames[2]));
        // Under load the song may have ended before the command after all.
        const bool ended = parts[0].frames == std::size_t(frames[0]);
        if (at == At::TheEnd) {
          EXPECT_TRUE(ended);
        }
        if (ended) {
          // The second song went on in the block where the first ended; Next
          // cut it short.
          EXPECT_EQ(parts[1].silenceBefore, 0u);
          EXPECT_LT(parts[1].frames, std::size_t(frames[1]));
        } else {
          // Next cut the first song short; the second played whole, and the
          // third went on without a gap.
          EXPECT_EQ(parts[1].frames, std::size_t(frames[1]));
          EXPECT_EQ(parts[2].silenceBefore, 0u);
        }
        EXPECT_EQ(rig->selected(), 2);
      }
      TearDown();
    }
}

// A device that cannot be opened again ends the song that plays: list play
// ends there and the player says why; the next Play tries the device again.
// The tags follow the song that is heard: a module's artist, an MP3's
// ID3v2 tag, a WAV's none, each while its song plays, also when list play
// took the song from the queue; none once nothing plays.
TEST_F(ListPlay, TagsFollowTheSongThatIsHeard) {
  using playback::SongTags;
  std::vector<std::string> rows = {dir.write("named.xm", fixtures::tinyXm("xm song", "Xm Composer")),
                                   WriteRamp(dir, "plain.wav", 44100, 2, 3001, 1)};
  std::vector<SongTags> expected = {{"xm song", {"Xm Composer"}, "", 0}, {}};
  if (fixtures::lameAvailable()) {
    using namespace fixtures::tags;
    fixtures::writeToneWav(dir.file("tone.wav"), 44100, 2, SF_FORMAT_PCM_16, 8000);
    fixtures::encodeMp3(dir.file("tone.wav"), 44100, dir.file("tone.mp3"), "-b 128");
    const fixtures::Bytes tag =
        Tag(3, fixtures::concat({Frame(3, "TIT2", Text(Latin1, "Tagged Tone")), Frame(3, "TPE1", Text(Latin1, "Tone Band")),
                       Frame(3, "TALB", Text(Latin1, "Tones")), Frame(3, "TRCK", Text(Latin1, "2/9"))}));
    rows.insert(rows.begin() + 1,
                dir.write("tagged.mp3", fixtures::concat({tag, fixtures::readFile(dir.file("tone.mp3"))})));
    expected.insert(expected.begin() + 1, SongTags{"Tagged Tone", {"Tone Band"}, "Tones", 2});
  }

  Start(rows, 8.0);
  ASSERT_TRUE(rig->run(Command::PlayList));
  std::vector<SongTags> seen = {rig->state().Tags};
  SND_HANDLE last = rig->controller().PlayingChannel();
  ASSERT_TRUE(RunUntil([&] {
    const SND_HANDLE playing = rig->controller().PlayingChannel();
    if (playing != 0 && playing != last) seen.push_back(rig->state().Tags);
    last = playing;
    return !rig->state().ListMode;
  }));
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(rig->state().Tags, SongTags{});
}

TEST_F(ListPlay, ADeviceThatCannotOpenEndsListPlay) {
  const std::vector<std::string> rows = {WriteRamp(dir, "a.wav", 44100, 2, 3001, 1),
                                         WriteRamp(dir, "b.wav", 44100, 2, 3001, 2)};
  auto manual = std::make_unique<fixtures::ManualOutput>();
  fixtures::ManualOutput* output = manual.get();
  ASSERT_NE(SND_InitOutput(std::move(manual)), 0);
  SND_Start();
  rig = std::make_unique<fixtures::ControllerRig>();
  rig->setRows(rows);

  output->setUnavailable(true);
  ASSERT_TRUE(rig->run(Command::PlayList));
  // The song fails as soon as its sound is ready; the player may learn of
  // it at the end of the command already.
  ASSERT_TRUE(RunUntil([&] { return !rig->errors.empty(); }));
  EXPECT_NE(SND_ChannelHasFailed(rig->state().StreamHandle), 0);
  EXPECT_EQ(rig->controller().CurrentMode(), playback::PlaybackController::Mode::Idle);
  EXPECT_FALSE(rig->state().ListMode);
  EXPECT_EQ(rig->errors, std::vector<std::string>{"Can't initialize digital sound system"});

  output->setUnavailable(false);
  rig->select(1);
  ASSERT_TRUE(rig->run(Command::Play));
  Samples heard;
  ASSERT_TRUE(WaitFor([&] {
    output->render(1024, &heard);
    return SND_ChannelHasEnded(rig->controller().PlayingChannel()) != 0;
  }));
  EXPECT_TRUE(heard == DistinctRamp(3001, 2, 2));
}

// The sound server goes away in the middle of list play: the song is held
// where it was heard (list play paused, the display says why), Play with
// no server keeps it so, and Play once one answers goes on from there and
// into the next row.
TEST_F(ListPlay, ALostSoundServerHoldsListPlayUntilPlayFindsOne) {
  const std::vector<std::string> rows = {WriteRamp(dir, "a.wav", 44100, 2, 30001, 1),
                                         WriteRamp(dir, "b.wav", 44100, 2, 3001, 2)};
  auto manual = std::make_unique<fixtures::ManualOutput>();
  fixtures::ManualOutput* output = manual.get();
  ASSERT_NE(SND_InitOutput(std::move(manual)), 0);
  SND_Start();
  static std::atomic<int> told{0};
  told = 0;
  SND_SetOutputLostCallback([](void*) { told.fetch_add(1); }, nullptr);
  rig = std::make_unique<fixtures::ControllerRig>();
  rig->setRows(rows);
  using Mode = playback::PlaybackController::Mode;

  ASSERT_TRUE(rig->run(Command::PlayList));
  Samples heard;
  ASSERT_TRUE(WaitFor([&] {
    output->render(1024, &heard);
    return heard.size() >= 10000 * 2;
  }));
  output->loseServer();
  ASSERT_EQ(told.load(), 1);
  rig->controller().OutputLost();
  EXPECT_EQ(rig->controller().CurrentMode(), Mode::ListPaused);
  EXPECT_EQ(rig->controller().CurrentStatus(), playback::PlaybackController::Status::Paused);
  EXPECT_EQ(rig->controller().Display().notice, "Sound server went away");
  const std::uint64_t held = rig->controller().PositionFrames();
  EXPECT_EQ(held, heard.size() / 2);

  output->setUnavailable(true);
  ASSERT_TRUE(rig->run(Command::Play));
  EXPECT_EQ(rig->controller().CurrentMode(), Mode::ListPaused) << "Play with no server";
  EXPECT_EQ(told.load(), 2);
  EXPECT_EQ(rig->controller().Display().notice, "Sound server went away");
  EXPECT_TRUE(rig->errors.empty());

  output->setUnavailable(false);
  ASSERT_TRUE(rig->run(Command::Play));
  EXPECT_EQ(rig->controller().CurrentMode(), Mode::ListPlaying);
  EXPECT_EQ(rig->controller().Display().notice, "");
  ASSERT_TRUE(WaitFor([&] {
    output->render(1024, &heard);
    rig->deliverEnds();
    return rig->controller().CurrentMode() == Mode::Idle;
  }));
  SND_SetOutputLostCallback(nullptr, nullptr);
  Samples expected = DistinctRamp(30001, 2, 1);
  const Samples second = DistinctRamp(3001, 2, 2);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_TRUE(heard == expected) << "heard " << heard.size() / 2 << " frames of " << expected.size() / 2;
  EXPECT_TRUE(rig->errors.empty());
}

}  // namespace
