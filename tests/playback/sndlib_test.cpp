// The SND_ operations as the player uses them: handles, lengths, positions,
// levels, pause and stop, the end of a song, the effect voice, errors, and
// failing cleanly without an output. Sound goes to SDL's dummy driver (real
// time), to the WAV writer (as fast as it renders), or to an output that the
// test drives block by block.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/AudioFixtures.h"
#include "../support/ModuleFixtures.h"
#include "../support/ModuleRendering.h"
#include "../support/MpegFixtures.h"
#include "../support/SongEnds.h"
#include "AllocationCounter.h"
#include "../support/ManualOutput.h"
#include "OutputBackend.h"
#include "Sndlib.h"

namespace {

using namespace std::chrono_literals;
using fixtures::TempDir;
using Samples = std::vector<std::int16_t>;

// A 16-bit PCM WAV of `frames` frames; `sample(frame, channel)` gives each
// sample.
template <typename F>
std::string WriteWav(const TempDir& dir, const std::string& name, int rate, int channels, int frames, F sample) {
  Samples data;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) data.push_back(sample(f, c));
  fixtures::writeWav16(dir.file(name), rate, channels, data);
  return dir.file(name);
}

// Full-scale square wave, left and right alike.
std::int16_t Square(int frame, int) { return (frame / 50) % 2 ? 32767 : -32767; }
std::int16_t Silence(int, int) { return 0; }
// Different in every frame and channel, so a lost, doubled or moved frame
// shows.
std::int16_t Ramp(int frame, int channel) {
  return static_cast<std::int16_t>((frame * 37 + channel * 1001) % 65536 - 32768);
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

enum class Kind { Music, Stream };

SND_HANDLE Open(Kind kind, const std::string& path) {
  return kind == Kind::Music ? SND_MusicLoad(false, path.c_str(), 0, 0, 1)
                             : SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

int Play(Kind kind, SND_HANDLE handle) {
  return kind == Kind::Music ? SND_MusicPlay(handle) : SND_StreamPlay(handle, false, 0);
}

class Sndlib : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override { SND_Free(); }

  void StartDummyDevice() {
    ASSERT_NE(SND_Init(-1, 44100, 0, nullptr), 0);
    ASSERT_NE(SND_Start(), 0);
  }
  void StartWavWriter() {
    ASSERT_NE(SND_InitOutput(sndlib::MakeWavFileOutput(dir.file("out.wav"))), 0);
    ASSERT_NE(SND_Start(), 0);
  }
  // The output the test renders itself, block by block.
  fixtures::ManualOutput* StartManualOutput() {
    auto output = std::make_unique<fixtures::ManualOutput>();
    fixtures::ManualOutput* manual = output.get();
    if (!SND_InitOutput(std::move(output))) return nullptr;
    SND_Start();
    return manual;
  }
  // The samples the WAV writer wrote (after SND_Free).
  Samples Written() {
    const fixtures::Bytes bytes = fixtures::readFile(dir.file("out.wav"));
    Samples samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
  }
  // Plays the song to its end on the running output; its handle, freed.
  SND_HANDLE PlayToEnd(fixtures::SongEnds& ends, Kind kind, const std::string& path) {
    const SND_HANDLE handle = Open(kind, path);
    EXPECT_NE(handle, 0u) << path << ": " << SND_ErrorGetText();
    EXPECT_NE(Play(kind, handle), 0);
    EXPECT_TRUE(ends.waitFor(handle)) << path << " did not end";
    kind == Kind::Music ? SND_MusicFree(handle) : SND_StreamFree(handle);
    return handle;
  }

  TempDir dir;
};

TEST_F(Sndlib, VersionIsZeroPointEight) { EXPECT_EQ(SND_GetVersion(), 0x00080000u); }

TEST_F(Sndlib, UnknownHandlesAndChannelZeroAreNeverActive) {
  StartDummyDevice();
  for (SND_HANDLE h : {0u, 1u, 12345u}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(SND_ChannelIsActive(h), 0);
    EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_HANDLE);
    EXPECT_EQ(SND_ChannelHasEnded(h), 0);
    EXPECT_EQ(SND_ChannelStop(h), 0);
    EXPECT_EQ(SND_ChannelPause(h), 0);
    EXPECT_EQ(SND_ChannelGetLevel(h), 0u);
    EXPECT_EQ(SND_ChannelGetPosition(h), 0u);
    EXPECT_EQ(SND_ChannelGetFramesHeard(h), 0u);
    EXPECT_EQ(SND_MusicGetLength(h), 0u);
    EXPECT_EQ(SND_MusicGetDuration(h), 0u);
    EXPECT_EQ(SND_StreamGetLength(h), 0u);
    EXPECT_STREQ(SND_MusicGetName(h), "");
    EXPECT_EQ(SND_MusicPlay(h), 0);
    EXPECT_EQ(SND_StreamPlay(h, false, 0), 0);
    SND_MusicFree(h);
    SND_StreamFree(h);
  }
}

TEST_F(Sndlib, WithoutOutputEveryCallFailsCleanly) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 1000, Square);
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(SND_Init(-1, 44100, 0, nullptr), 0);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_DEVICE);
  for (int round = 0; round < 2; ++round) {  // before any output, and after SND_Free
    EXPECT_EQ(SND_Start(), 0);
    EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_INIT);
    EXPECT_EQ(SND_Pause(), 0);
    EXPECT_EQ(SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(SND_MusicLoad(false, wav.c_str(), 0, 0, 1), 0u);
    EXPECT_EQ(SND_EffectPlay(nullptr, 0), 0);
    EXPECT_EQ(SND_Free(), 0);
    EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_INIT);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NE(SND_Init(-1, 44100, 0, nullptr), 0);  // a later start succeeds
    EXPECT_EQ(SND_ErrorGetCode(), SND_OK);
    EXPECT_NE(SND_Free(), 0);
  }
}

TEST_F(Sndlib, StreamLengthAndPositionMeetExactlyAtTheEnd) {
  // 22050 Hz mono: each frame becomes two output frames of 4 bytes.
  const int frames = 12345;
  const std::string wav = WriteWav(dir, "a.wav", 22050, 1, frames, Square);
  fixtures::SongEnds ends;
  StartWavWriter();
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(SND_StreamGetLength(stream), 2u * frames * 4);
  EXPECT_EQ(SND_ChannelIsActive(stream), 0);  // not before it plays
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(stream));
  EXPECT_EQ(SND_ChannelIsActive(stream), 0);
  EXPECT_EQ(SND_ChannelGetPosition(stream), SND_StreamGetLength(stream));
  EXPECT_EQ(SND_ChannelGetLevel(stream), 0u);  // not active: no level
  EXPECT_EQ(SND_ChannelStop(stream), 1);
  SND_StreamFree(stream);
  EXPECT_EQ(SND_StreamGetLength(stream), 0u);  // freed
}

// --- Whole songs, one after the other -------------------------------------------

struct Song {
  std::string name;
  Kind kind;
  std::string path;
  Samples expected;  // the song's own samples; empty: only its length is known
  std::size_t frames = 0;
};

// Songs whose lengths are no multiples of any block size: a module, WAVs at
// 44100 Hz (bit-exact) and at rates that are resampled, and an MP3 when lame
// is there to make one.
std::vector<Song> MakeSongs(const TempDir& dir) {
  std::vector<Song> songs;
  const fixtures::Bytes mod = fixtures::tinyMod("whole song");
  Song module{"module", Kind::Music, dir.write("song.mod", mod), fixtures::LibopenmptRendering(mod)};
  module.frames = module.expected.size() / 2;
  songs.push_back(module);

  Song exact{"wav_44100_odd_length", Kind::Stream, WriteWav(dir, "exact.wav", 44100, 2, 44105, Ramp), {}, 44105};
  for (int f = 0; f < 44105; ++f)
    for (int c = 0; c < 2; ++c) exact.expected.push_back(Ramp(f, c));
  exact.frames = 44105;
  songs.push_back(exact);

  // 12345 frames at 22050 Hz become exactly 24690; 48001 at 48000 Hz are
  // 44100.92 frames at 44100 Hz, rounded to 44101.
  songs.push_back({"wav_22050_mono", Kind::Stream, WriteWav(dir, "half.wav", 22050, 1, 12345, Square), {}, 24690});
  songs.push_back({"wav_48000_stereo", Kind::Stream, WriteWav(dir, "dat.wav", 48000, 2, 48001, Square), {}, 44101});

  if (fixtures::lameAvailable()) {
    const std::string source = dir.file("tone.wav");
    fixtures::writeToneWav(source, 44100, 2, SF_FORMAT_PCM_16, 30011);
    fixtures::encodeMp3(source, 44100, dir.file("tone.mp3"), "-b 128");
    // With the encoder's delay and padding cut, the MP3 holds the tone's
    // frames exactly.
    songs.push_back({"mp3_gapless", Kind::Stream, dir.file("tone.mp3"), {}, 30011});
  }
  return songs;
}

// Each song alone comes out whole: its own frames, not one more or less.
TEST_F(Sndlib, EachSongComesOutWhole) {
  const std::vector<Song> songs = MakeSongs(dir);
  for (const Song& song : songs) {
    SCOPED_TRACE(song.name);
    fixtures::SongEnds ends;
    StartWavWriter();
    const SND_HANDLE handle = Open(song.kind, song.path);
    ASSERT_NE(handle, 0u) << SND_ErrorGetText();
    if (song.kind == Kind::Stream) {
      EXPECT_EQ(SND_StreamGetLength(handle), song.frames * 4);
    }
    ASSERT_NE(Play(song.kind, handle), 0);
    ASSERT_TRUE(ends.waitFor(handle));
    EXPECT_EQ(SND_ChannelGetFramesHeard(handle), song.frames);
    ASSERT_NE(SND_Free(), 0);
    const Samples out = Written();
    EXPECT_EQ(out.size() / 2, song.frames);
    if (!song.expected.empty()) {
      EXPECT_TRUE(out == song.expected) << "the samples differ";
    }
  }
}

// Songs started one after the other, each as soon as the one before has
// ended, follow each other with nothing between them: the output is the
// songs' own renderings, back to back.
TEST_F(Sndlib, SongsFollowEachOtherWithNothingBetween) {
  const std::vector<Song> songs = MakeSongs(dir);
  std::vector<Samples> alone;
  for (const Song& song : songs) {
    fixtures::SongEnds ends;
    StartWavWriter();
    PlayToEnd(ends, song.kind, song.path);
    ASSERT_NE(SND_Free(), 0);
    alone.push_back(Written());
  }
  // Three in a row, as a play list would go, and the first song three
  // times.
  for (const std::vector<std::size_t>& order : {std::vector<std::size_t>{0, 1, 2}, std::vector<std::size_t>{1, 3, 0, 2},
                                               std::vector<std::size_t>{0, 0, 0}, std::vector<std::size_t>{songs.size() - 1, 1, songs.size() - 1}}) {
    fixtures::SongEnds ends;
    StartWavWriter();
    Samples expected;
    for (std::size_t i : order) {
      PlayToEnd(ends, songs[i].kind, songs[i].path);
      expected.insert(expected.end(), alone[i].begin(), alone[i].end());
    }
    ASSERT_NE(SND_Free(), 0);
    const Samples out = Written();
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected) << "the songs do not follow each other exactly";
  }
}

// --- The end of a song ------------------------------------------------------------

TEST_F(Sndlib, EndIsToldOncePerSongAndNeverForAStoppedOne) {
  const std::string shortSong = WriteWav(dir, "short.wav", 44100, 2, 3000, Square);
  const std::string longSong = WriteWav(dir, "long.wav", 44100, 2, 44100 * 5, Square);
  fixtures::SongEnds ends;
  StartDummyDevice();
  const SND_HANDLE first = SND_StreamCreateFile(false, shortSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(first));
  EXPECT_NE(SND_ChannelHasEnded(first), 0);
  EXPECT_EQ(SND_ChannelIsActive(first), 0);

  // Stopped while playing, and stopped before it was heard at all.
  const SND_HANDLE stopped = SND_StreamCreateFile(false, longSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(stopped, false, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelGetPosition(stopped) > 0; }));
  EXPECT_EQ(SND_ChannelStop(stopped), 1);
  const SND_HANDLE unheard = SND_StreamCreateFile(false, shortSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(unheard, false, 0), 0);
  EXPECT_EQ(SND_ChannelStop(unheard), 1);
  const SND_HANDLE freed = SND_StreamCreateFile(false, shortSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(freed, false, 0), 0);
  SND_StreamFree(freed);

  // Ends are told in order, so once this one is told, any of the others
  // would have been.
  const SND_HANDLE last = SND_StreamCreateFile(false, shortSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(last, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(last));
  EXPECT_EQ(ends.ended(), (std::vector<SND_HANDLE>{first, last}));
  for (SND_HANDLE h : {stopped, unheard}) {
    EXPECT_EQ(SND_ChannelHasEnded(h), 0);
    EXPECT_EQ(SND_ChannelIsActive(h), 0);
    EXPECT_EQ(SND_StreamPlay(h, false, 0), 0);  // a stopped channel does not start again
  }
}

// The output thread hands a finished song to the layer's own thread, which
// tells of it; the callback can be changed and removed at any time.
TEST_F(Sndlib, NoCallbackAfterItWasRemoved) {
  const std::string shortSong = WriteWav(dir, "short.wav", 44100, 2, 3000, Square);
  StartWavWriter();
  SND_HANDLE played = 0;
  {
    fixtures::SongEnds ends;
    played = PlayToEnd(ends, Kind::Stream, shortSong);
    EXPECT_EQ(ends.ended(), std::vector<SND_HANDLE>{played});
  }  // the callback is removed here
  const SND_HANDLE quiet = SND_StreamCreateFile(false, shortSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(quiet, false, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelHasEnded(quiet) != 0; }));
}

// --- Stop, free, pause, effect ---------------------------------------------------

// Nothing of a freed channel is heard after it was freed, whether it had
// been heard in part or not at all; the songs after it are whole.
TEST_F(Sndlib, FreeingAPlayingChannelSilencesIt) {
  const std::string loud = WriteWav(dir, "loud.wav", 44100, 2, 44100 * 5, Square);
  const std::string marker = WriteWav(dir, "marker.wav", 44100, 2, 3000, Ramp);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);

  // Heard in part: the blocks after the free are silence.
  const SND_HANDLE heard = SND_StreamCreateFile(false, loud.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(heard, false, 0), 0);
  Samples before;
  ASSERT_TRUE(WaitFor([&] { return output->render(1024, &before) > 0; }));
  SND_StreamFree(heard);
  EXPECT_EQ(SND_ChannelIsActive(heard), 0);
  for (int block = 0; block < 20; ++block) {
    EXPECT_EQ(output->render(1024), 0u);
    const Samples& silence = output->lastBlock();
    ASSERT_EQ(std::count(silence.begin(), silence.end(), 0), std::ptrdiff_t(silence.size()));
  }

  // Not heard at all: freed before any block was rendered.
  const SND_HANDLE unheard = SND_StreamCreateFile(false, loud.c_str(), 0, 0, 0);
  EXPECT_NE(unheard, heard);  // handles are not reused at once
  ASSERT_NE(SND_StreamPlay(unheard, false, 0), 0);
  SND_StreamFree(unheard);

  // The next song is all that is heard from here on.
  fixtures::SongEnds ends;
  const SND_HANDLE next = SND_StreamCreateFile(false, marker.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(next, false, 0), 0);
  Samples after;
  ASSERT_TRUE(WaitFor([&] {
    output->render(1024, &after);
    return SND_ChannelHasEnded(next) != 0;
  }));
  Samples expected;
  for (int f = 0; f < 3000; ++f)
    for (int c = 0; c < 2; ++c) expected.push_back(Ramp(f, c));
  EXPECT_TRUE(after == expected) << "heard " << after.size() / 2 << " frames after the free";
}

TEST_F(Sndlib, TheEffectIsMixedInButIsNoChannel) {
  const Samples click(200 * 2, 1000);
  const std::string quiet = WriteWav(dir, "quiet.wav", 44100, 2, 5000, Silence);
  fixtures::SongEnds ends;
  StartWavWriter();
  ASSERT_NE(SND_EffectPlay(click.data(), 200), 0);
  // A silent song after the click: once it has ended, the click has been
  // written before it or under it.
  const SND_HANDLE song = SND_StreamCreateFile(false, quiet.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(song, false, 0), 0);
  EXPECT_EQ(SND_ChannelIsActive(song + 1), 0);  // the effect has no handle
  ASSERT_TRUE(ends.waitFor(song));
  EXPECT_EQ(ends.ended(), std::vector<SND_HANDLE>{song});
  ASSERT_NE(SND_Free(), 0);
  const Samples out = Written();
  ASSERT_GE(out.size(), click.size());
  EXPECT_LE(out.size(), click.size() + 5000 * 2);
  for (std::size_t i = 0; i < click.size(); ++i) ASSERT_EQ(out[i], 1000) << i;
  for (std::size_t i = click.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(Sndlib, LevelsOfAFullScaleSquareAndOfSilence) {
  const std::string loud = WriteWav(dir, "loud.wav", 44100, 2, 44100 * 3, Square);
  const std::string quiet = WriteWav(dir, "quiet.wav", 44100, 2, 44100 * 3, Silence);
  StartDummyDevice();
  for (const auto& [file, level] : {std::pair{loud, 128u}, std::pair{quiet, 0u}}) {
    SCOPED_TRACE(file);
    const SND_HANDLE stream = SND_StreamCreateFile(false, file.c_str(), 0, 0, 0);
    ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return SND_ChannelGetPosition(stream) > 0; }));
    EXPECT_EQ(SND_ChannelGetLevel(stream), level | (level << 16));
    EXPECT_EQ(SND_ChannelStop(stream), 1);
    EXPECT_EQ(SND_ChannelIsActive(stream), 0);
    EXPECT_EQ(SND_ChannelGetLevel(stream), 0u);
    SND_StreamFree(stream);
  }
}

TEST_F(Sndlib, PauseHoldsThePositionAndKeepsTheChannelActive) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 44100 * 5, Square);
  StartDummyDevice();
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelGetPosition(stream) > 0; }));
  ASSERT_NE(SND_Pause(), 0);
  const std::uint64_t held = SND_ChannelGetPosition(stream);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(SND_ChannelGetPosition(stream), held);
  EXPECT_NE(SND_ChannelIsActive(stream), 0);
  ASSERT_NE(SND_Start(), 0);
  EXPECT_TRUE(WaitFor([&] { return SND_ChannelGetPosition(stream) > held; }));
  EXPECT_LT(SND_ChannelGetPosition(stream), SND_StreamGetLength(stream));
}

int ThreadCount() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return int(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// With nothing to play for a while, after a song's end or in a pause, the
// device is closed, so that its thread (SDL's, one per open device) does not
// wake every block; a new song, the effect and Start open it again, and the
// song goes on whole.
TEST_F(Sndlib, AnIdleDeviceSleepsAndWakesForSound) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 4410, Square);
  fixtures::SongEnds ends;
  StartDummyDevice();
  std::this_thread::sleep_for(500ms);  // threads that start with the process have started
  const std::vector<std::int16_t> click(200, 1000);
  ASSERT_NE(SND_EffectPlay(click.data(), click.size() / 2), 0);
  const int awake = ThreadCount();  // the device is open now, whatever it was before
  const int asleep = awake - 1;
  const auto sleeps = [asleep] { return WaitFor([asleep] { return ThreadCount() == asleep; }, 10s); };
  ASSERT_TRUE(sleeps());  // after the click, silence
  ASSERT_NE(SND_EffectPlay(click.data(), click.size() / 2), 0);
  EXPECT_EQ(ThreadCount(), awake);

  const SND_HANDLE first = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(first));
  EXPECT_TRUE(sleeps());

  const SND_HANDLE second = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(second, false, 0), 0);
  ASSERT_TRUE(WaitFor([awake] { return ThreadCount() == awake; }));  // the song's first sound wakes it
  ASSERT_NE(SND_Pause(), 0);
  EXPECT_TRUE(sleeps());
  ASSERT_NE(SND_Start(), 0);
  EXPECT_EQ(ThreadCount(), awake);
  ASSERT_TRUE(ends.waitFor(second));
  EXPECT_EQ(SND_ChannelGetPosition(second), SND_StreamGetLength(second));
}

// --- The output thread ------------------------------------------------------------

// Rendering a block allocates and frees nothing, whatever happens meanwhile:
// songs start, end, are stopped and freed, the effect plays.
TEST_F(Sndlib, TheOutputThreadNeitherAllocatesNorFrees) {
  const std::string wav = WriteWav(dir, "a.wav", 22050, 1, 6000, Square);
  const std::string mod = dir.write("song.mod", fixtures::tinyMod());
  const Samples click(300 * 2, 500);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  output->render(1024);  // the block buffer of the test's output itself

  std::size_t allocations = 0;
  auto renderCounted = [&](int blocks) {
    for (int i = 0; i < blocks; ++i) {
      allocations::Counter counter;
      output->render(1024);
      allocations += counter.count();
    }
  };
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  const SND_HANDLE music = SND_MusicLoad(false, mod.c_str(), 0, 0, 1);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  ASSERT_NE(SND_MusicPlay(music), 0);
  SND_EffectPlay(click.data(), 300);
  ASSERT_TRUE(WaitFor([&] {
    renderCounted(1);
    return SND_ChannelHasEnded(stream) != 0;
  }));
  SND_EffectPlay(click.data(), 300);
  renderCounted(10);
  SND_ChannelStop(music);
  renderCounted(10);
  SND_MusicFree(music);
  SND_StreamFree(stream);
  renderCounted(10);
  EXPECT_EQ(allocations, 0u);
}

// --- Errors ---------------------------------------------------------------------

TEST_F(Sndlib, BadFilesGiveHandleZeroAndTheReason) {
  const std::string text = dir.write("notes.mp3", fixtures::Bytes(500, 'x'));
  const std::string empty = dir.write("empty.wav", {});
  const std::string module = dir.write("song.mod", fixtures::tinyMod());
  struct Row {
    std::string file;
    int code;
    std::string musicText, streamText;
  };
  const std::string missingText = std::strerror(ENOENT);
  const Row rows[] = {
      {dir.file("missing.xm"), SND_ERROR_FILEOPEN, missingText, missingText},
      {dir.file("no-folder/a.mod"), SND_ERROR_FILEOPEN, missingText, missingText},
      {dir.path().string(), SND_ERROR_NOTFILE, "it is a folder", "it is a folder"},
      {text, SND_ERROR_FORMAT, "not a module that the decoder reads", "no MP3 or WAV audio that the decoders read"},
      {empty, SND_ERROR_FORMAT, "not a module that the decoder reads", "no MP3 or WAV audio that the decoders read"},
  };
  StartDummyDevice();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(SND_StreamCreateFile(false, row.file.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(SND_ErrorGetCode(), row.code);
    EXPECT_EQ(SND_ErrorGetText(), row.streamText);
    EXPECT_EQ(SND_MusicLoad(false, row.file.c_str(), 0, 0, 1), 0u);
    EXPECT_EQ(SND_ErrorGetCode(), row.code);
    EXPECT_EQ(SND_ErrorGetText(), row.musicText);
  }
  // A module is no stream, but loads as one.
  EXPECT_EQ(SND_StreamCreateFile(false, module.c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_FORMAT);
  EXPECT_NE(SND_MusicLoad(false, module.c_str(), 0, 0, 1), 0u);
  EXPECT_EQ(SND_ErrorGetCode(), SND_OK);
  EXPECT_STREQ(SND_ErrorGetText(), "");

  EXPECT_EQ(SND_MusicLoad(false, nullptr, 0, 0, 1), 0u);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_ILLPARAM);
  EXPECT_EQ(SND_StreamCreateFile(true, text.c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_ILLPARAM);
}

// As root every file reads, so the test then runs in a child that has
// become uid 65534.
TEST_F(Sndlib, AnUnreadableFileSaysSo) {
  const std::string wav = WriteWav(dir, "locked.wav", 44100, 2, 1000, Square);
  std::filesystem::permissions(wav, std::filesystem::perms::none);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  auto attempt = [&] {
    if (!SND_InitOutput(std::make_unique<fixtures::ManualOutput>())) return 2;
    const bool refused = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0) == 0;
    const bool told = SND_ErrorGetCode() == SND_ERROR_READ && SND_ErrorGetText() == std::string(std::strerror(EACCES));
    SND_Free();
    return refused && told ? 0 : 1;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(attempt(), 0) << SND_ErrorGetText();
    return;
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    _exit(attempt());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become uid 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused or not told why, 2: no output";
}

// A WAV file that cannot be written (a full disk: /dev/full) fails the
// output, and says why, instead of passing for written.
TEST_F(Sndlib, AFailingWavFileFailsTheOutput) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 100000, Square);
  fixtures::SongEnds ends;
  ASSERT_NE(SND_InitOutput(sndlib::MakeWavFileOutput("/dev/full")), 0);
  ASSERT_NE(SND_Start(), 0);
  EXPECT_EQ(SND_OutputCheck(), SND_OK);
  PlayToEnd(ends, Kind::Stream, wav);
  EXPECT_EQ(SND_OutputCheck(), SND_ERROR_OUTPUT);
  EXPECT_EQ(SND_Free(), 0);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_OUTPUT);
  EXPECT_EQ(SND_ErrorGetText(), std::string(std::strerror(ENOSPC)));
}

}  // namespace
