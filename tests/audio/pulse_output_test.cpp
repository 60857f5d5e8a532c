// The sound server output against a real PulseAudio server whose sink
// writes what it plays into a pipe, recorded: what is heard is each song's own
// samples, back to back; commands are heard at once; the stream names the
// program and the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../support/AudioFixtures.h"
#include "../support/PulseServer.h"
#include "Sndlib.h"

namespace {

using namespace std::chrono_literals;
using testsupport::PulseServer;
using testsupport::SinkRecorder;

constexpr std::size_t Rate = 44100;
// 50 ms: the most a command may take to be heard.
constexpr std::int64_t CommandFrames = Rate / 20;

// Noise no two songs share, so that each frame is found where it is heard.
std::vector<std::int16_t> Noise(std::size_t frames, std::uint32_t seed) {
  std::vector<std::int16_t> samples(frames * 2);
  std::uint32_t x = seed;
  for (auto& sample : samples) {
    x = x * 1664525u + 1013904223u;
    sample = static_cast<std::int16_t>(x >> 16);
  }
  return samples;
}

// Where `needle` (whole frames) first occurs in `hay`, in frames; -1: nowhere.
std::int64_t Find(const std::vector<std::int16_t>& hay, const std::int16_t* needle, std::size_t frames) {
  const auto at = std::search(hay.begin(), hay.end(), needle, needle + frames * 2);
  if (at == hay.end()) return -1;
  const auto index = at - hay.begin();
  return index % 2 == 0 ? index / 2 : -1;
}

// How many frames of `song`, from `from` on, the recording holds in a row
// from frame `at`.
std::size_t Matching(const std::vector<std::int16_t>& recording, std::size_t at, const std::vector<std::int16_t>& song,
                     std::size_t from) {
  std::size_t n = 0;
  while ((at + n) * 2 + 1 < recording.size() && (from + n) * 2 + 1 < song.size() &&
         recording[(at + n) * 2] == song[(from + n) * 2] && recording[(at + n) * 2 + 1] == song[(from + n) * 2 + 1])
    ++n;
  return n;
}

// Each test on either server a desktop runs.
constexpr std::size_t Fade = 220;  // 5 ms

// Whether the recording holds, from frame `at`, the song's frames from
// `from` fading out over Fade frames (each at most as loud as the song's
// own, the last ones all but silent), or fading in.
bool FadesOut(const std::vector<std::int16_t>& heard, std::size_t at, const std::vector<std::int16_t>& song,
              std::size_t from) {
  if ((at + Fade) * 2 > heard.size() || (from + Fade) * 2 > song.size()) return false;
  for (std::size_t k = 0; k < Fade * 2; ++k) {
    const int was = song[from * 2 + k], now = heard[at * 2 + k];
    const int gain = int(Fade - 1 - k / 2);  // of Fade
    if (std::abs(now - was * gain / int(Fade)) > 1) return false;
  }
  return true;
}
bool FadesIn(const std::vector<std::int16_t>& heard, std::size_t at, const std::vector<std::int16_t>& song,
             std::size_t from) {
  if ((at + Fade) * 2 > heard.size() || (from + Fade) * 2 > song.size()) return false;
  for (std::size_t k = 0; k < Fade * 2; ++k) {
    const int was = song[from * 2 + k], now = heard[at * 2 + k];
    const int gain = int(k / 2 + 1);  // of Fade
    if (std::abs(now - was * gain / int(Fade)) > 1) return false;
  }
  return true;
}
bool SilentFor(const std::vector<std::int16_t>& heard, std::size_t at, std::size_t frames) {
  for (std::size_t i = at * 2; i < (at + frames) * 2 && i < heard.size(); ++i)
    if (heard[i] != 0) return false;
  return true;
}

class PulseOutputTest : public ::testing::TestWithParam<testsupport::ServerKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "no " << testsupport::ServerName(GetParam())
                                 << " server could be started (pulseaudio, pactl; pipewire, wireplumber, "
                                    "pipewire-pulse, pw-metadata, dbus-daemon)";
    unsetenv("SDL_AUDIODRIVER");
    setenv("KORVALEN_OUTPUT", "pulse", 1);
    // A server just started on a busy machine may take longer than the
    // second the layer waits for it (PipeWire's session manager, still busy
    // with its start): asked again, as a user would press Play again.
    int opened = 0;
    for (int attempt = 0; attempt < 3 && !(opened = SND_Init(-1, 44100, 0, nullptr)); ++attempt)
      std::this_thread::sleep_for(500ms);
    ASSERT_EQ(opened, 1) << SND_ErrorGetText();
    ASSERT_EQ(SND_Start(), 1);
  }
  void TearDown() override {
    SND_Free();
    unsetenv("KORVALEN_OUTPUT");
  }

  SND_HANDLE Song(const std::string& name, const std::vector<std::int16_t>& samples) {
    const std::string path = server_.folder() + "/" + name + ".wav";
    fixtures::writeWav16(path, int(Rate), 2, samples);
    return SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
  }

  static void WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds most = 10s) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  }

  PulseServer server_{GetParam()};
};

// The server killed and started again: on PulseAudio. (PipeWire's three
// processes, killed and started again, take longer to come back on a busy
// machine than a player should wait at once; the player's side is the same.)
class LostServerTest : public PulseOutputTest {};

TEST_P(PulseOutputTest, SongsInTurnAreHeardWholeWithNothingBetween) {
  SinkRecorder recorder(server_);
  ASSERT_TRUE(recorder.running());
  std::this_thread::sleep_for(300ms);
  const std::vector<std::vector<std::int16_t>> songs = {Noise(30000, 1), Noise(20011, 2), Noise(26000, 3)};
  const SND_HANDLE first = Song("first", songs[0]), second = Song("second", songs[1]), third = Song("third", songs[2]);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(SND_StreamPlay(first, false, 0), 1);
  ASSERT_EQ(SND_ChannelPlayAfter(second, first), 1);
  WaitUntil([&] { return SND_ChannelIsActive(second) != 0; });
  ASSERT_EQ(SND_ChannelPlayAfter(third, second), 1);
  WaitUntil([&] { return SND_ChannelHasEnded(third) != 0; });
  std::this_thread::sleep_for(1500ms);  // what the server holds is heard
  const std::vector<std::int16_t> heard = recorder.stop();

  std::vector<std::int16_t> all;
  for (const auto& song : songs) all.insert(all.end(), song.begin(), song.end());
  const std::int64_t at = Find(heard, all.data(), 256);
  ASSERT_GE(at, 0) << "the first song is not heard from its start";
  for (std::size_t i = 0; i < std::size_t(at) * 2; ++i) ASSERT_EQ(heard[i], 0) << "sound before the first song";
  EXPECT_EQ(Matching(heard, std::size_t(at), all, 0), all.size() / 2);
}

TEST_P(PulseOutputTest, StopSeekAndPauseAreHeardAtOnce) {
  SinkRecorder recorder(server_);
  ASSERT_TRUE(recorder.running());
  std::this_thread::sleep_for(300ms);
  const std::vector<std::int16_t> song = Noise(Rate * 8, 7);
  const SND_HANDLE stream = Song("long", song);
  ASSERT_EQ(SND_StreamPlay(stream, false, 0), 1);
  std::this_thread::sleep_for(1500ms);
  // What the layer says is heard, just before each command.
  const std::uint64_t beforePause = SND_ChannelGetFramesHeard(stream);
  SND_Pause();
  std::this_thread::sleep_for(400ms);
  SND_Start();
  std::this_thread::sleep_for(1000ms);
  const std::uint64_t beforeSeek = SND_ChannelGetFramesHeard(stream);
  constexpr std::uint64_t Target = Rate * 6;
  ASSERT_EQ(SND_ChannelSeek(stream, Target), 1);
  std::this_thread::sleep_for(800ms);
  const std::uint64_t afterSeek = SND_ChannelGetFramesHeard(stream);
  const std::uint64_t beforeStop = SND_ChannelGetFramesHeard(stream);
  SND_ChannelStop(stream);
  std::this_thread::sleep_for(1200ms);
  const std::vector<std::int16_t> heard = recorder.stop();

  // Each command: the song's own frames up to within 50 ms of it, then a
  // fade out over FadeFrames, then silence; the sound that goes on fades
  // in over as many frames, and is the song's own frames after that.
  const std::int64_t start = Find(heard, song.data(), 256);
  ASSERT_GE(start, 0);
  const std::uint64_t paused = Matching(heard, std::size_t(start), song, 0);
  EXPECT_LE(std::llabs(std::int64_t(paused) - std::int64_t(beforePause)), CommandFrames)
      << "the pause faded at " << paused << ", said heard " << beforePause;
  const std::size_t pausedAt = std::size_t(start) + paused;
  EXPECT_TRUE(FadesOut(heard, pausedAt, song, paused)) << "no fade at the pause";
  EXPECT_TRUE(SilentFor(heard, pausedAt + Fade, Rate / 10)) << "sound after the pause's fade";
  // Resumed where the fade ended, fading in.
  const std::uint64_t resumeFrom = paused + Fade;
  const std::int64_t resumed = Find(heard, song.data() + (resumeFrom + Fade) * 2, 256);
  ASSERT_GT(resumed, std::int64_t(pausedAt)) << "not heard again after the pause from frame " << resumeFrom + Fade;
  EXPECT_TRUE(FadesIn(heard, std::size_t(resumed) - Fade, song, resumeFrom)) << "no fade in after the pause";
  const std::uint64_t sought = resumeFrom + Fade + Matching(heard, std::size_t(resumed), song, resumeFrom + Fade);
  EXPECT_LE(std::llabs(std::int64_t(sought) - std::int64_t(beforeSeek)), CommandFrames)
      << "the seek faded at " << sought << ", said heard " << beforeSeek;
  const std::size_t soughtAt = std::size_t(resumed) + (sought - resumeFrom - Fade);
  EXPECT_TRUE(FadesOut(heard, soughtAt, song, sought)) << "no fade at the seek";
  // The place sought, fading in from its first frame, until the stop.
  const std::int64_t landed = Find(heard, song.data() + (Target + Fade) * 2, 256);
  ASSERT_GT(landed, std::int64_t(soughtAt));
  EXPECT_TRUE(FadesIn(heard, std::size_t(landed) - Fade, song, Target)) << "no fade in after the seek";
  const std::uint64_t stopped = Target + Fade + Matching(heard, std::size_t(landed), song, Target + Fade);
  EXPECT_LE(std::llabs(std::int64_t(stopped) - std::int64_t(beforeStop)), CommandFrames)
      << "the stop faded at " << stopped << ", said heard " << beforeStop;
  EXPECT_GE(afterSeek, Target);
  const std::size_t stoppedAt = std::size_t(landed) + (stopped - Target - Fade);
  EXPECT_TRUE(FadesOut(heard, stoppedAt, song, stopped)) << "no fade at the stop";
  // Nothing of the song after the stop's fade.
  for (std::size_t i = (stoppedAt + Fade) * 2; i < heard.size(); ++i)
    ASSERT_EQ(heard[i], 0) << "sound after the stop at sample " << i;
}

// A song's end is told when its last frame is heard, about a second after
// it was rendered: until then it is active and has not ended, and the song
// after it is not heard yet; once told, the whole song was heard and the
// next one has just begun. The end callback comes as late.
TEST_P(PulseOutputTest, SongEndsAreToldWhenHeard) {
  static std::atomic<SND_HANDLE> told{0};
  told = 0;
  SND_SetEndCallback([](SND_HANDLE handle, void*) { told.store(handle); }, nullptr);
  SinkRecorder recorder(server_);
  const std::vector<std::int16_t> first = Noise(Rate * 2, 11), second = Noise(Rate * 3, 12);
  const std::size_t length = first.size() / 2;
  const SND_HANDLE one = Song("one", first), two = Song("two", second);
  ASSERT_EQ(SND_StreamPlay(one, false, 0), 1);
  ASSERT_EQ(SND_ChannelPlayAfter(two, one), 1);
  std::uint64_t firstHeard = 0, secondHeard = 0;
  bool endedEarly = false, inactiveEarly = false;
  const auto end = std::chrono::steady_clock::now() + 10s;
  bool callbackSeen = false;
  std::uint64_t firstAtCallback = 0, secondAtCallback = 0;
  while (std::chrono::steady_clock::now() < end) {
    // Asked in this order, so that an end seen comes after the counts.
    const std::uint64_t heardOne = SND_ChannelGetFramesHeard(one), heardTwo = SND_ChannelGetFramesHeard(two);
    const bool callback = told.load() == one;
    const bool ended = SND_ChannelHasEnded(one) != 0, active = SND_ChannelIsActive(one) != 0;
    if (heardOne + CommandFrames < length) {
      endedEarly = endedEarly || ended;
      inactiveEarly = inactiveEarly || !active;
    }
    if (callback && !callbackSeen) {
      callbackSeen = true;
      firstAtCallback = SND_ChannelGetFramesHeard(one);
      secondAtCallback = SND_ChannelGetFramesHeard(two);
    }
    if (ended) {
      firstHeard = SND_ChannelGetFramesHeard(one);
      secondHeard = heardTwo;
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  WaitUntil([&] { return told.load() == one; }, 2s);
  if (!callbackSeen && told.load() == one) {
    firstAtCallback = SND_ChannelGetFramesHeard(one);
    secondAtCallback = SND_ChannelGetFramesHeard(two);
  }
  std::this_thread::sleep_for(600ms);
  SND_ChannelStop(two);
  std::this_thread::sleep_for(200ms);
  SND_SetEndCallback(nullptr, nullptr);
  const std::vector<std::int16_t> heard = recorder.stop();

  EXPECT_FALSE(endedEarly) << "the end was told before the song's last 50 ms were heard";
  EXPECT_FALSE(inactiveEarly) << "the song was inactive before its last 50 ms were heard";
  EXPECT_EQ(firstHeard, length);
  EXPECT_LE(secondHeard, std::uint64_t(CommandFrames)) << "the end was told late";
  EXPECT_EQ(firstAtCallback, length) << "the end callback came before the end was heard";
  EXPECT_LE(secondAtCallback, std::uint64_t(CommandFrames)) << "the end callback came late";
  // And the second song follows the first with nothing between.
  const std::int64_t at = Find(heard, first.data(), 256);
  ASSERT_GE(at, 0);
  ASSERT_EQ(Matching(heard, std::size_t(at), first, 0), length);
  EXPECT_GT(Matching(heard, std::size_t(at) + length, second, 0), Rate / 2);
}

// After two seconds of silence heard the stream is corked, so that the
// server may let the sink sleep; the next song uncorks it and is heard
// whole from its first frame.
TEST_P(PulseOutputTest, SilenceCorksTheStreamUntilTheNextSound) {
  const auto corked = [this] {
    const std::string inputs = server_.sinkInputs();
    return inputs.find("Corked: yes") != std::string::npos;
  };
  const std::vector<std::int16_t> first = Noise(Rate / 2, 21), second = Noise(Rate, 22);
  const SND_HANDLE one = Song("before", first), two = Song("after", second);
  ASSERT_EQ(SND_StreamPlay(one, false, 0), 1);
  WaitUntil([&] { return SND_ChannelHasEnded(one) != 0; });
  ASSERT_EQ(SND_ChannelHasEnded(one), 1);
  std::this_thread::sleep_for(1000ms);
  EXPECT_FALSE(corked()) << "corked after a second of silence";
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(corked()) << "not corked after 2.5 s of silence: " << server_.sinkInputs();

  SinkRecorder recorder(server_);
  ASSERT_EQ(SND_StreamPlay(two, false, 0), 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(corked()) << "still corked with a song playing";
  WaitUntil([&] { return SND_ChannelHasEnded(two) != 0; });
  EXPECT_EQ(SND_ChannelGetFramesHeard(two), second.size() / 2);
  std::this_thread::sleep_for(200ms);
  const std::vector<std::int16_t> heard = recorder.stop();
  const std::int64_t at = Find(heard, second.data(), 256);
  ASSERT_GE(at, 0) << "the song after the silence is not heard from its start";
  EXPECT_EQ(Matching(heard, std::size_t(at), second, 0), second.size() / 2);
}

TEST_P(PulseOutputTest, StreamNamesTheProgramAndTheSong) {
  const SND_HANDLE stream = Song("named", Noise(Rate * 4, 9));
  ASSERT_EQ(SND_SetStreamName("First song – Ünïcode"), 1);
  ASSERT_EQ(SND_StreamPlay(stream, false, 0), 1);
  std::this_thread::sleep_for(300ms);
  std::string inputs = server_.sinkInputs();
  EXPECT_NE(inputs.find("application.name = \"Korvalen\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("application.icon_name = \"korvalen-player\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("media.role = \"music\""), std::string::npos) << inputs;
  EXPECT_NE(inputs.find("media.name = \"First song – Ünïcode\""), std::string::npos) << inputs;
  ASSERT_EQ(SND_SetStreamName("Second"), 1);
  std::this_thread::sleep_for(200ms);
  inputs = server_.sinkInputs();
  EXPECT_NE(inputs.find("media.name = \"Second\""), std::string::npos) << inputs;
}


// Which output SND_Init takes: the server's stream when one answers, unless
// SDL is asked for (its driver named, or KORVALEN_OUTPUT=sdl).
TEST(OutputChoice, TheServerWhenItAnswersUnlessSdlIsAskedFor) {
  PulseServer server;
  ASSERT_TRUE(server.ready()) << "no PulseAudio server could be started (pulseaudio, pactl)";
  struct Case {
    const char* korvalenOutput;  // nullptr: unset
    const char* sdlDriver;
    bool onServer;
  } const cases[] = {
      {nullptr, nullptr, true},
      {"pulse", "dummy", true},
      {nullptr, "dummy", false},
      {"sdl", "dummy", false},
      {"no-such-output", "dummy", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("KORVALEN_OUTPUT=") + (c.korvalenOutput ? c.korvalenOutput : "(unset)") +
                 " SDL_AUDIODRIVER=" + (c.sdlDriver ? c.sdlDriver : "(unset)"));
    if (c.korvalenOutput) setenv("KORVALEN_OUTPUT", c.korvalenOutput, 1); else unsetenv("KORVALEN_OUTPUT");
    if (c.sdlDriver) setenv("SDL_AUDIODRIVER", c.sdlDriver, 1); else unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(SND_Init(-1, 44100, 0, nullptr), 1) << SND_ErrorGetText();
    const std::string inputs = server.sinkInputs();
    SND_Free();
    // SDL, through its own PulseAudio driver, names the program too, but
    // shows no icon.
    EXPECT_EQ(inputs.find("application.icon_name = \"korvalen-player\"") != std::string::npos, c.onServer) << inputs;
  }
  unsetenv("KORVALEN_OUTPUT");
  unsetenv("SDL_AUDIODRIVER");
}

// The server killed in the middle of a song, with the next one queued: the
// layer tells of it at once and holds the song where it was heard (active,
// not ended, its position still); Play finds no server and changes
// nothing. Once a server answers again, Play goes on from the frame held,
// and the queued song follows with nothing between.
TEST_P(LostServerTest, ASongOutlivesItsServerAndGoesOnWhereItWasHeard) {
  static std::atomic<int> told{0};
  told = 0;
  SND_SetOutputLostCallback([](void*) { told.fetch_add(1); }, nullptr);
  SinkRecorder recorder(server_);
  const std::vector<std::int16_t> first = Noise(Rate * 4, 31), second = Noise(Rate, 32);
  const SND_HANDLE one = Song("one", first), two = Song("two", second);
  ASSERT_EQ(SND_SetStreamName("The first song"), 1);
  ASSERT_EQ(SND_StreamPlay(one, false, 0), 1);
  ASSERT_EQ(SND_ChannelPlayAfter(two, one), 1);
  std::this_thread::sleep_for(1500ms);

  const std::uint64_t beforeKill = SND_ChannelGetFramesHeard(one);
  server_.stop(SIGKILL);
  WaitUntil([&] { return told.load() > 0; }, 2s);
  EXPECT_EQ(told.load(), 1) << "the loss was not told at once";
  EXPECT_EQ(SND_OutputLost(), 1);
  const std::uint64_t held = SND_ChannelGetFramesHeard(one);
  EXPECT_LE(std::llabs(std::int64_t(held) - std::int64_t(beforeKill)), CommandFrames)
      << "held at " << held << ", heard " << beforeKill << " when the server was killed";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(SND_ChannelGetFramesHeard(one), held) << "the position ran on with no server";
  EXPECT_EQ(SND_ChannelIsActive(one), 1);
  EXPECT_EQ(SND_ChannelHasEnded(one), 0);
  EXPECT_EQ(SND_Start(), 0) << "Play with no server";
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_DEVICE);
  EXPECT_EQ(told.load(), 2) << "a Play that found no server was not told";
  EXPECT_EQ(SND_ChannelGetFramesHeard(one), held);

  ASSERT_TRUE(server_.start());
  ASSERT_EQ(SND_Start(), 1) << SND_ErrorGetText();
  EXPECT_EQ(SND_OutputLost(), 0);
  const std::string inputs = server_.sinkInputs();
  EXPECT_NE(inputs.find("media.name = \"The first song\""), std::string::npos) << "the new stream is unnamed: " << inputs;
  WaitUntil([&] { return SND_ChannelHasEnded(two) != 0; });
  EXPECT_EQ(SND_ChannelHasEnded(two), 1);
  std::this_thread::sleep_for(200ms);
  SND_SetOutputLostCallback(nullptr, nullptr);
  const std::vector<std::int16_t> heard = recorder.stop();

  // Before the kill: the first song from its start, about to where it was
  // held (the pipe may have taken a little more, or lost a little).
  const std::int64_t start = Find(heard, first.data(), 256);
  ASSERT_GE(start, 0);
  const std::size_t before = Matching(heard, std::size_t(start), first, 0);
  EXPECT_LE(std::llabs(std::int64_t(before) - std::int64_t(held)), CommandFrames)
      << "the first server played " << before << " frames, held at " << held;
  // After: on from the frame held, fading in, to the end, and the second
  // song whole right after it.
  const std::vector<std::int16_t> later(heard.begin() + (std::size_t(start) + before) * 2, heard.end());
  const std::int64_t resumed = Find(later, first.data() + (held + Fade) * 2, 256);
  ASSERT_GE(resumed, 0) << "not heard again from the frame held";
  const std::size_t again = std::size_t(start) + before + std::size_t(resumed) - Fade;
  EXPECT_TRUE(FadesIn(heard, again, first, held));
  EXPECT_EQ(Matching(heard, again + Fade, first, held + Fade), first.size() / 2 - held - Fade);
  EXPECT_EQ(Matching(heard, again + first.size() / 2 - held, second, 0), second.size() / 2);
}

// Without anybody listening for a lost server, the songs end as failed, as
// on a device that could not be opened: nothing waits for ever.
TEST_P(LostServerTest, WithNobodyListeningALostServerFailsTheSong) {
  const SND_HANDLE one = Song("one", Noise(Rate * 4, 41));
  ASSERT_EQ(SND_StreamPlay(one, false, 0), 1);
  std::this_thread::sleep_for(500ms);
  server_.stop(SIGKILL);
  WaitUntil([&] { return SND_ChannelHasFailed(one) != 0; }, 3s);
  EXPECT_EQ(SND_ChannelHasFailed(one), 1);
  EXPECT_EQ(SND_ChannelIsActive(one), 0);
}

// The player's volume is the stream's in the desktop's mixer, both ways:
// set here, the mixer shows it at the same level (the gain is the level
// cubed, as the server's volume is); moved there, the layer tells the new
// gain. At full volume the songs' own samples reach the sink.
TEST_P(PulseOutputTest, TheVolumeIsTheStreamsVolumeBothWays) {
  static std::atomic<double> told{-1.0};
  told = -1.0;
  SND_SetVolumeCallback([](double gain, void*) { told.store(gain); }, nullptr);
  const std::vector<std::int16_t> song = Noise(Rate * 3, 51);
  const SND_HANDLE stream = Song("loud", song);
  ASSERT_EQ(SND_StreamPlay(stream, false, 0), 1);
  // A session manager may give a new stream a volume of its own, once
  // (WirePlumber restores one): the player follows it. Only then is the
  // volume set here.
  std::this_thread::sleep_for(500ms);
  told = -1.0;
  ASSERT_EQ(SND_SetVolume(0.125), 1);
  std::this_thread::sleep_for(300ms);
  std::string inputs = server_.sinkInputs();
  EXPECT_NE(inputs.find("/  50% /"), std::string::npos) << "level 0.5 is not shown as 50 %: " << inputs;

  const auto number = inputs.find("Sink Input #");
  ASSERT_NE(number, std::string::npos) << inputs;
  const std::string index = inputs.substr(number + 12, inputs.find('\n', number) - number - 12);
  ASSERT_EQ(testsupport::RunQuiet({"pactl", "set-sink-input-volume", index, "80%"}), 0);
  WaitUntil([&] { return std::abs(told.load() - 0.512) < 0.001; }, 2s);
  EXPECT_NEAR(told.load(), 0.512, 0.001) << "80 % in the mixer is not told as the gain 0.8 cubed";
  EXPECT_NEAR(SND_GetVolume(), 0.512, 0.001);
  told = -1.0;
  ASSERT_EQ(SND_SetVolume(0.512), 1);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(told.load(), -1.0) << "the player's own change was told back";

  SND_ChannelStop(stream);
  SinkRecorder recorder(server_);
  ASSERT_EQ(SND_SetVolume(1.0), 1);
  const SND_HANDLE again = Song("again", song);
  ASSERT_EQ(SND_StreamPlay(again, false, 0), 1);
  WaitUntil([&] { return SND_ChannelHasEnded(again) != 0; });
  EXPECT_EQ(SND_ChannelHasEnded(again), 1) << "the song's end was never heard";
  std::this_thread::sleep_for(200ms);
  SND_SetVolumeCallback(nullptr, nullptr);
  const std::vector<std::int16_t> heard = recorder.stop();
  const std::int64_t at = Find(heard, song.data(), 256);
  ASSERT_GE(at, 0) << "the song at full volume is not its own samples";
  EXPECT_EQ(Matching(heard, std::size_t(at), song, 0), song.size() / 2);
}

// SDL's output, through its own PulseAudio driver, tells of a device
// removed (the server killed) in the same way: the song is held, and Play
// goes on with it once a server answers again.
TEST(SdlOutputOnAServer, AServerKilledHoldsTheSongUntilPlayFindsOneAgain) {
  PulseServer server;
  ASSERT_TRUE(server.ready()) << "no PulseAudio server could be started (pulseaudio, pactl)";
  setenv("KORVALEN_OUTPUT", "sdl", 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  static std::atomic<int> told{0};
  told = 0;
  SND_SetOutputLostCallback([](void*) { told.fetch_add(1); }, nullptr);
  ASSERT_EQ(SND_Init(-1, 44100, 0, nullptr), 1) << SND_ErrorGetText();
  ASSERT_EQ(SND_Start(), 1);
  const std::string path = server.folder() + "/song.wav";
  fixtures::writeWav16(path, int(Rate), 2, Noise(Rate * 3, 61));
  const SND_HANDLE song = SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
  ASSERT_EQ(SND_StreamPlay(song, false, 0), 1);
  const auto waitUntil = [](const std::function<bool()>& done, std::chrono::milliseconds most) {
    const auto end = std::chrono::steady_clock::now() + most;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  };
  waitUntil([&] { return SND_ChannelGetFramesHeard(song) > Rate / 2; }, 5s);

  server.stop(SIGKILL);
  waitUntil([&] { return told.load() > 0; }, 3s);
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(SND_OutputLost(), 1);
  const std::uint64_t held = SND_ChannelGetFramesHeard(song);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(SND_ChannelGetFramesHeard(song), held) << "the position ran on with no device";
  EXPECT_EQ(SND_ChannelIsActive(song), 1);
  EXPECT_EQ(SND_Start(), 0) << "Play with no server";

  ASSERT_TRUE(server.start());
  EXPECT_EQ(SND_Start(), 1) << SND_ErrorGetText();
  waitUntil([&] { return SND_ChannelHasEnded(song) != 0; }, 10s);
  EXPECT_EQ(SND_ChannelHasEnded(song), 1);
  EXPECT_EQ(SND_ChannelGetFramesHeard(song), Rate * 3);
  SND_Free();
  SND_SetOutputLostCallback(nullptr, nullptr);
  unsetenv("KORVALEN_OUTPUT");
  unsetenv("SDL_AUDIODRIVER");
}

INSTANTIATE_TEST_SUITE_P(Servers, LostServerTest, ::testing::Values(testsupport::ServerKind::PulseAudio),
                         [](const ::testing::TestParamInfo<testsupport::ServerKind>& info) {
                           return std::string(testsupport::ServerName(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Servers, PulseOutputTest,
                         ::testing::Values(testsupport::ServerKind::PulseAudio, testsupport::ServerKind::PipeWire),
                         [](const ::testing::TestParamInfo<testsupport::ServerKind>& info) {
                           return std::string(testsupport::ServerName(info.param));
                         });

}  // namespace
