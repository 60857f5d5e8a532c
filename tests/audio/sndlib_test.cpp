// The SND_ operations as the player uses them: handles, lengths, positions,
// levels, pause and stop, the end of a song, songs queued behind another,
// the effect voice, errors, a device that cannot be opened, and failing
// cleanly without an output. Sound goes to SDL's dummy or disk driver (real
// time), to the WAV writer (as fast as it renders), to an output paced like
// a device that keeps every frame, or to an output that the test drives
// block by block.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "../support/AllocationCounter.h"
#include "ModuleVoice.h"
#include "../support/ManualOutput.h"
#include "Channel.h"
#include "OutputBackend.h"
#include "Sndlib.h"
#include "../support/PacedOutput.h"

namespace {

using namespace std::chrono_literals;
using fixtures::TempDir;
using Samples = std::vector<std::int16_t>;

// `frames` frames of `channels` samples; `sample(frame, channel)` gives each
// sample.
template <typename F>
Samples Generate(int channels, int frames, F sample) {
  Samples data;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) data.push_back(sample(f, c));
  return data;
}

// A 16-bit PCM WAV of those frames.
template <typename F>
std::string WriteWav(const TempDir& dir, const std::string& name, int rate, int channels, int frames, F sample) {
  fixtures::writeWav16(dir.file(name), rate, channels, Generate(channels, frames, sample));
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
// Another song of that kind, none of whose frames is one of Ramp's first
// ones.
std::int16_t OtherRamp(int frame, int channel) { return Ramp(frame + 30000, channel); }

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Renders blocks of 1024 frames on the test's output, the sound of each
// appended to `heard`, until `done()` holds after one; false when it did not
// within 10 s. It waits a little only when a block found nothing ready.
template <typename Pred>
bool RenderUntil(fixtures::ManualOutput& output, Samples* heard, Pred done, std::chrono::seconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t sound = output.render(1024, heard);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    if (sound < 1024) std::this_thread::sleep_for(1ms);
  }
}

// Where two sample sequences part, for a failure message.
std::string FirstDifference(const Samples& got, const Samples& expected) {
  const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (a == got.end() && b == expected.end()) return "none";
  return "frame " + std::to_string((a - got.begin()) / 2) + " of " + std::to_string(got.size() / 2) + " (expected " +
         std::to_string(expected.size() / 2) + ")";
}

Samples Joined(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The frames of `song` from `from` on (as many as it has, a fade's at
// most) as the mixer fades them: out, falling to silence, or in, rising to
// the song's own samples.
Samples Fade(const Samples& song, std::size_t from, bool in) {
  Samples faded;
  const int length = int(sndlib::FadeFrames);
  for (int i = 0; i < length && (from + std::size_t(i)) * 2 < song.size(); ++i) {
    const int level = in ? i + 1 : length - 1 - i;
    for (std::size_t c = 0; c < 2; ++c) faded.push_back(std::int16_t(song[(from + i) * 2 + c] * level / length));
  }
  return faded;
}

// `song` from `from` on.
Samples From(const Samples& song, std::size_t from) {
  return Samples(song.begin() + std::ptrdiff_t(std::min(song.size(), 2 * from)), song.end());
}

// `song` as heard when it was held at frame `at` and went on: its fade-out
// at `at`, then the frames after it fading in.
Samples Dipped(const Samples& song, std::size_t at) {
  const Samples before(song.begin(), song.begin() + std::ptrdiff_t(2 * at));
  return Joined({before, Fade(song, at, false), Fade(song, at + sndlib::FadeFrames, true),
                 From(song, at + 2 * sndlib::FadeFrames)});
}

// A block that carries at most a fade-out's frames of sound, and then
// silence.
testing::AssertionResult FadesOutInTheBlock(std::size_t sound, const Samples& block) {
  if (sound > sndlib::FadeFrames) return testing::AssertionFailure() << sound << " frames of sound";
  if (!std::all_of(block.begin() + std::ptrdiff_t(2 * sound), block.end(), [](std::int16_t s) { return s == 0; }))
    return testing::AssertionFailure() << "sound after the fade-out";
  return testing::AssertionSuccess();
}

enum class Kind { Music, Stream };

SND_HANDLE Open(Kind kind, const std::string& path) {
  return kind == Kind::Music ? SND_MusicLoad(false, path.c_str(), 0, 0, 1)
                             : SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
}

int Play(Kind kind, SND_HANDLE handle) {
  return kind == Kind::Music ? SND_MusicPlay(handle) : SND_StreamPlay(handle, false, 0);
}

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
    Free(kind, handle);
    return handle;
  }
  static void Free(Kind kind, SND_HANDLE handle) {
    kind == Kind::Music ? SND_MusicFree(handle) : SND_StreamFree(handle);
  }
  // Plays a long silent song on the test's output, renders until the mixer
  // has taken it, and frees it. The decoder thread looks at the queued songs
  // and then hands songs to the mixer in the order they were played or
  // queued, so by then every song played or queued before has reached the
  // mixer, and whatever that thread was to start on its own has started.
  // The caller pauses the songs that must not move meanwhile. What the
  // blocks carried goes to `heard`. A block a millisecond at most, so that a
  // song playing meanwhile moves on by less than it has decoded ahead even
  // when the decoder thread is slow to come to the probe.
  bool SettleDecoder(fixtures::ManualOutput& output, Samples* heard) {
    const std::string probe =
        WriteWav(dir, "settle" + std::to_string(++settled_) + ".wav", 44100, 2, 44100, Silence);
    const SND_HANDLE handle = SND_StreamCreateFile(false, probe.c_str(), 0, 0, 0);
    if (!handle || !SND_StreamPlay(handle, false, 0)) return false;
    const bool taken = RenderUntil(output, heard, [handle] {
      std::this_thread::sleep_for(1ms);
      return SND_ChannelGetFramesHeard(handle) > 0;
    });
    SND_StreamFree(handle);
    return taken;
  }
  // Each song's samples as the WAV writer writes it alone.
  std::vector<Samples> RenderedAlone(const std::vector<Song>& songs) {
    std::vector<Samples> alone;
    for (const Song& song : songs) {
      fixtures::SongEnds ends;
      StartWavWriter();
      PlayToEnd(ends, song.kind, song.path);
      EXPECT_NE(SND_Free(), 0);
      alone.push_back(Written());
    }
    return alone;
  }

  TempDir dir;
  int settled_ = 0;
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
    EXPECT_STREQ(SND_MusicGetArtist(h), "");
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
  const std::vector<Samples> alone = RenderedAlone(songs);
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

// Songs queued one behind the other, as a play list goes (each queued as
// soon as the one two before it has ended), follow each other on a
// device-paced output without a frame of silence between them: what is
// heard is the songs' own renderings back to back, the resampled ones
// included, each resampled on its own.
TEST_F(Sndlib, QueuedSongsFollowEachOtherGaplessOnAPacedOutput) {
  const std::vector<Song> songs = MakeSongs(dir);
  const std::vector<Samples> alone = RenderedAlone(songs);
  const std::size_t last = songs.size() - 1;  // the MP3 when lame is there
  for (const std::vector<std::size_t>& order :
       {std::vector<std::size_t>{1, 0, 2, 3}, std::vector<std::size_t>{last, 3, 2, last}}) {
    SCOPED_TRACE(songs[order[0]].name + " first");
    // Four times as fast as a device asks: a song gets a quarter of its
    // length to be queued behind the one playing.
    auto paced = std::make_unique<fixtures::PacedOutput>(1024, 4.0);
    fixtures::PacedOutput* output = paced.get();
    fixtures::SongEnds ends;
    ASSERT_NE(SND_InitOutput(std::move(paced)), 0);
    ASSERT_NE(SND_Start(), 0);
    std::vector<SND_HANDLE> handles;
    Samples expected;
    for (std::size_t n = 0; n < order.size(); ++n) {
      const Song& song = songs[order[n]];
      const SND_HANDLE handle = Open(song.kind, song.path);
      ASSERT_NE(handle, 0u) << SND_ErrorGetText();
      if (n == 0) {
        ASSERT_NE(Play(song.kind, handle), 0);
      } else {
        if (n >= 2) {
          // The song before the one playing has ended: the next one queues
          // behind the one playing, and the ended one goes.
          ASSERT_TRUE(ends.waitFor(handles[n - 2]));
          Free(songs[order[n - 2]].kind, handles[n - 2]);
        }
        ASSERT_NE(SND_ChannelPlayAfter(handle, handles[n - 1]), 0) << song.name << ": " << SND_ErrorGetText();
      }
      handles.push_back(handle);
      expected.insert(expected.end(), alone[order[n]].begin(), alone[order[n]].end());
    }
    ASSERT_TRUE(ends.waitFor(handles.back()));
    EXPECT_EQ(ends.ended(), handles);
    // The end is told as the block with the last frame is rendered; the
    // output keeps that block once the render returns, before the next one.
    const std::size_t blocks = output->blocks();
    ASSERT_TRUE(WaitFor([&] { return output->blocks() > blocks; }));
    const Samples heard = output->heard();
    EXPECT_TRUE(heard == expected) << "heard and songs part at " << FirstDifference(heard, expected);
    ASSERT_NE(SND_Free(), 0);
  }
}

// --- Songs queued behind another ---------------------------------------------------

// A queued song that has reached the mixer is neither active nor heard
// while the song before it plays; it takes over in the very block where
// that one plays its last frame, and its end is told after that one's.
TEST_F(Sndlib, AQueuedSongIsInactiveAndUnheardUntilTheOneBeforeItEnds) {
  const int firstFrames = 20000, secondFrames = 3000;
  const std::string firstWav = WriteWav(dir, "first.wav", 44100, 2, firstFrames, Ramp);
  const std::string secondWav = WriteWav(dir, "second.wav", 44100, 2, secondFrames, OtherRamp);
  fixtures::SongEnds ends;
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  const SND_HANDLE first = SND_StreamCreateFile(false, firstWav.c_str(), 0, 0, 0);
  const SND_HANDLE second = SND_StreamCreateFile(false, secondWav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
  ASSERT_NE(SND_ChannelPlayAfter(second, first), 0);
  EXPECT_EQ(SND_ChannelIsActive(second), 0);
  // Held while the queued song reaches the mixer.
  ASSERT_NE(SND_ChannelPause(first), 0);
  Samples ignored;
  ASSERT_TRUE(SettleDecoder(*output, &ignored));
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);

  Samples heard;
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] {
    if (SND_ChannelHasEnded(first)) return true;
    EXPECT_EQ(SND_ChannelIsActive(second), 0);
    EXPECT_EQ(SND_ChannelGetFramesHeard(second), 0u);
    return false;
  }));
  // The second song took over in the block where the first one ended: the
  // rest of that block is its beginning. (The first song fits in its buffer:
  // it was decoded whole before the songs played after it reached the mixer,
  // so none of its blocks ran dry.)
  const std::size_t blockEnd = (firstFrames + 1023) / 1024 * 1024;
  EXPECT_EQ(heard.size() / 2, blockEnd);
  EXPECT_NE(SND_ChannelIsActive(second), 0);
  EXPECT_EQ(SND_ChannelGetFramesHeard(second), blockEnd - firstFrames);
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(second) != 0; }));
  const Samples expected = Joined({Generate(2, firstFrames, Ramp), Generate(2, secondFrames, OtherRamp)});
  EXPECT_TRUE(heard == expected) << "heard and songs part at " << FirstDifference(heard, expected);
  ASSERT_TRUE(ends.waitFor(second));
  EXPECT_EQ(ends.ended(), (std::vector<SND_HANDLE>{first, second}));
}

// What cannot be queued is refused and stays as it was; behind a song that
// has ended by itself, a song starts at once.
TEST_F(Sndlib, PlayAfterRefusesWhatCannotFollow) {
  const std::string longWav = WriteWav(dir, "long.wav", 44100, 2, 44100 * 5, Square);
  const std::string shortWav = WriteWav(dir, "short.wav", 44100, 2, 3000, Ramp);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  const auto open = [](const std::string& path) { return SND_StreamCreateFile(false, path.c_str(), 0, 0, 0); };
  const SND_HANDLE playing = open(longWav), other = open(longWav);
  const SND_HANDLE loaded = open(longWav), stopped = open(longWav), ended = open(shortWav);
  const SND_HANDLE queued = open(longWav);
  ASSERT_NE(SND_StreamPlay(ended, false, 0), 0);
  ASSERT_TRUE(RenderUntil(*output, nullptr, [&] { return SND_ChannelHasEnded(ended) != 0; }));
  ASSERT_NE(SND_StreamPlay(playing, false, 0), 0);
  ASSERT_NE(SND_StreamPlay(other, false, 0), 0);
  ASSERT_NE(SND_StreamPlay(stopped, false, 0), 0);
  ASSERT_NE(SND_ChannelStop(stopped), 0);
  ASSERT_NE(SND_ChannelPlayAfter(queued, playing), 0);

  const SND_HANDLE fresh = open(shortWav);
  struct Row {
    const char* what;
    SND_HANDLE channel, after;
  };
  const Row rows[] = {
      {"after has not played", fresh, loaded},
      {"after was stopped", fresh, stopped},
      {"after is queued itself", fresh, queued},
      {"after is no handle", fresh, 0},
      {"after is unknown", fresh, 12345},
      {"another is queued behind after", fresh, playing},
      {"the channel follows itself", fresh, fresh},
      {"the channel is unknown", 12345, other},
      {"the channel plays", playing, other},
      {"the channel is queued already", queued, other},
      {"the channel was stopped", stopped, other},
      {"the channel has ended", ended, other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(SND_ChannelPlayAfter(row.channel, row.after), 0);
    EXPECT_NE(SND_ErrorGetCode(), SND_OK);
    EXPECT_STRNE(SND_ErrorGetText(), "");
  }
  EXPECT_EQ(SND_ChannelIsActive(fresh), 0);
  EXPECT_EQ(SND_ChannelIsActive(queued), 0);
  EXPECT_NE(SND_ChannelIsActive(playing), 0);
  EXPECT_NE(SND_ChannelIsActive(other), 0);
  EXPECT_EQ(SND_ChannelIsActive(stopped), 0);
  SND_StreamFree(playing);
  SND_StreamFree(other);
  SND_StreamFree(queued);

  // Behind a song that has ended by itself: at once, and from its start.
  ASSERT_NE(SND_ChannelPlayAfter(fresh, ended), 0) << SND_ErrorGetText();
  EXPECT_NE(SND_ChannelIsActive(fresh), 0);
  Samples heard;
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(fresh) != 0; }));
  EXPECT_TRUE(heard == Generate(2, 3000, Ramp)) << FirstDifference(heard, Generate(2, 3000, Ramp));
}

// A queued song whose song before was stopped stays silent and inactive,
// whatever the decoder thread does meanwhile; playing it starts it at once,
// from its first frame. Streams and modules alike.
TEST_F(Sndlib, AQueuedSongWaitsForPlayWhenTheOneBeforeItIsStopped) {
  const std::string before = WriteWav(dir, "before.wav", 44100, 2, 44100 * 5, Square);
  const fixtures::Bytes mod = fixtures::tinyMod("queued");
  struct Case {
    Kind kind;
    std::string path;
    Samples expected;
  };
  const Case cases[] = {
      {Kind::Stream, WriteWav(dir, "queued.wav", 44100, 2, 5000, OtherRamp), Generate(2, 5000, OtherRamp)},
      {Kind::Music, dir.write("queued.mod", mod), fixtures::LibopenmptRendering(mod)},
  };
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const SND_HANDLE first = SND_StreamCreateFile(false, before.c_str(), 0, 0, 0);
    const SND_HANDLE queued = Open(c.kind, c.path);
    ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
    ASSERT_NE(SND_ChannelPlayAfter(queued, first), 0);
    ASSERT_NE(SND_ChannelPause(first), 0);  // so that it cannot end meanwhile
    Samples heard;
    ASSERT_TRUE(SettleDecoder(*output, &heard));  // the queued song is in the mixer
    ASSERT_NE(SND_ChannelStop(first), 0);
    heard.clear();
    ASSERT_TRUE(SettleDecoder(*output, &heard));  // the decoder thread has seen the stop
    for (int block = 0; block < 20; ++block) output->render(1024, &heard);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), std::ptrdiff_t(heard.size())) << "the queued song was heard";
    EXPECT_EQ(SND_ChannelIsActive(queued), 0);
    EXPECT_EQ(SND_ChannelGetFramesHeard(queued), 0u);

    ASSERT_NE(Play(c.kind, queued), 0);
    EXPECT_NE(SND_ChannelIsActive(queued), 0);
    heard.clear();
    EXPECT_EQ(output->render(1024, &heard), 1024u);  // in the very next block
    ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(queued) != 0; }));
    EXPECT_TRUE(heard == c.expected) << "heard and song part at " << FirstDifference(heard, c.expected);
    SND_StreamFree(first);
    Free(c.kind, queued);
  }
}

// A queued song that is freed is never heard, not even once the song before
// it ends; the handles held follow loads and frees.
TEST_F(Sndlib, AFreedQueuedSongIsNeverHeard) {
  const int firstFrames = 20000;
  const std::string firstWav = WriteWav(dir, "first.wav", 44100, 2, firstFrames, Ramp);
  const std::string secondWav = WriteWav(dir, "second.wav", 44100, 2, 3000, OtherRamp);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(SND_HandleCount(), 0u);
  const SND_HANDLE first = SND_StreamCreateFile(false, firstWav.c_str(), 0, 0, 0);
  const SND_HANDLE second = SND_StreamCreateFile(false, secondWav.c_str(), 0, 0, 0);
  EXPECT_EQ(SND_HandleCount(), 2u);
  EXPECT_EQ(SND_StreamCreateFile(false, dir.file("missing.wav").c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(SND_HandleCount(), 2u);  // a failed load holds nothing
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
  ASSERT_NE(SND_ChannelPlayAfter(second, first), 0);
  ASSERT_NE(SND_ChannelPause(first), 0);
  Samples ignored;
  ASSERT_TRUE(SettleDecoder(*output, &ignored));  // the queued song is in the mixer
  EXPECT_EQ(SND_HandleCount(), 2u);
  SND_StreamFree(second);
  EXPECT_EQ(SND_HandleCount(), 1u);
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);

  Samples heard;
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(first) != 0; }));
  for (int block = 0; block < 20; ++block) output->render(1024, &heard);
  const Samples expected = Generate(2, firstFrames, Ramp);
  EXPECT_TRUE(heard == expected) << "heard and song part at " << FirstDifference(heard, expected);
  EXPECT_EQ(SND_HandleCount(), 1u);  // ended, not freed
  SND_StreamFree(first);
  SND_StreamFree(first);
  SND_StreamFree(12345);
  EXPECT_EQ(SND_HandleCount(), 0u);
  const SND_HANDLE again = SND_StreamCreateFile(false, firstWav.c_str(), 0, 0, 0);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(SND_HandleCount(), 1u);
  ASSERT_NE(SND_Free(), 0);
  EXPECT_EQ(SND_HandleCount(), 0u);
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
// tells of it; the callback can be changed and removed at any time, and one
// that was replaced or removed is not called any more.
TEST_F(Sndlib, NoCallbackAfterItWasRemoved) {
  const std::string shortSong = WriteWav(dir, "short.wav", 44100, 2, 3000, Square);
  StartWavWriter();
  fixtures::SongEnds replaced;
  fixtures::SongEnds removed;  // replaces `replaced`
  const SND_HANDLE told = PlayToEnd(removed, Kind::Stream, shortSong);
  SND_SetEndCallback(nullptr, nullptr);
  const SND_HANDLE quiet = SND_StreamCreateFile(false, shortSong.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(quiet, false, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelHasEnded(quiet) != 0; }));
  // Ends are told in order: once a later song's end is told, the quiet
  // one's has been, to no one (or to the callback set since).
  fixtures::SongEnds later;
  PlayToEnd(later, Kind::Stream, shortSong);
  EXPECT_EQ(replaced.ended(), std::vector<SND_HANDLE>{});
  EXPECT_EQ(removed.ended(), std::vector<SND_HANDLE>{told});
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

// SND_Pause holds the output (a device then asks for nothing) and
// SND_ChannelPause the channel (the blocks asked for are silent); either way
// the channel stays active where it was, and goes on from there: the song is
// heard whole, not a frame lost or doubled, faded out where the channel was
// paused and in where it went on.
TEST_F(Sndlib, PauseHoldsThePositionAndKeepsTheChannelActive) {
  const int frames = 44100;
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, frames, Ramp);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  Samples heard;
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return heard.size() >= 4096; }));

  ASSERT_NE(SND_Pause(), 0);
  EXPECT_TRUE(output->paused());
  EXPECT_NE(SND_ChannelIsActive(stream), 0);
  EXPECT_EQ(SND_ChannelGetPosition(stream), heard.size() * 2);
  ASSERT_NE(SND_Start(), 0);
  EXPECT_FALSE(output->paused());
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return heard.size() >= 8192; }));

  ASSERT_NE(SND_ChannelPause(stream), 0);
  EXPECT_EQ(SND_ChannelGetPosition(stream), heard.size() * 2);
  const std::size_t pausedAt = heard.size() / 2;
  const std::size_t fadeOut = output->render(1024, &heard);
  EXPECT_TRUE(FadesOutInTheBlock(fadeOut, output->lastBlock()));
  const std::uint64_t held = SND_ChannelGetPosition(stream);
  EXPECT_EQ(held, heard.size() * 2);
  for (int block = 0; block < 20; ++block) {
    EXPECT_EQ(output->render(1024, &heard), 0u);
    const Samples& silence = output->lastBlock();
    ASSERT_EQ(std::count(silence.begin(), silence.end(), 0), std::ptrdiff_t(silence.size()));
  }
  EXPECT_EQ(SND_ChannelGetPosition(stream), held);
  EXPECT_NE(SND_ChannelIsActive(stream), 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);  // goes on
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(stream) != 0; }));
  // Unless the song had run dry as it was paused, which leaves nothing to
  // fade.
  const Samples song = Generate(2, frames, Ramp);
  const Samples expected = fadeOut > 0 ? Dipped(song, pausedAt) : song;
  EXPECT_TRUE(heard == expected) << "heard and song part at " << FirstDifference(heard, expected);
}

// A channel paused and then stopped does not play again: playing it fails,
// and nothing of it is heard.
TEST_F(Sndlib, APausedThenStoppedChannelDoesNotPlayAgain) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 44100 * 5, Square);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  ASSERT_TRUE(RenderUntil(*output, nullptr, [&] { return SND_ChannelGetPosition(stream) > 0; }));
  ASSERT_NE(SND_ChannelPause(stream), 0);
  ASSERT_NE(SND_ChannelStop(stream), 0);
  EXPECT_EQ(SND_StreamPlay(stream, false, 0), 0);
  EXPECT_NE(SND_ErrorGetCode(), SND_OK);
  EXPECT_EQ(SND_ChannelIsActive(stream), 0);
  const std::uint64_t position = SND_ChannelGetPosition(stream);
  for (int block = 0; block < 20; ++block) EXPECT_EQ(output->render(1024), 0u);
  EXPECT_EQ(SND_ChannelGetPosition(stream), position);
}

// SDL's device threads, one for each open output device: SDL 2 names them
// "SDLAudioP<n>" (from the thread itself, an instant after it starts).
int SdlDeviceThreads() {
  int count = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind("SDLAudioP", 0) == 0) ++count;
  }
  return count;
}

bool DeviceOpens() {
  return WaitFor([] { return SdlDeviceThreads() == 1; });
}
// To be asked only once the device has been seen open since it last opened
// (DeviceOpens, or a song's end told): a thread that has just started may
// not have its name yet.
bool DeviceCloses() {
  return WaitFor([] { return SdlDeviceThreads() == 0; });
}

// With nothing to play for a while, after a song's end or in a pause, the
// device is closed, so that its thread (SDL's, one per open device) does not
// wake every block; a new song, the effect and Start open it again, and the
// song goes on whole.
TEST_F(Sndlib, AnIdleDeviceSleepsAndWakesForSound) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 4410, Square);
  const std::string longer = WriteWav(dir, "b.wav", 44100, 2, 44100, Square);
  fixtures::SongEnds ends;
  ASSERT_NE(SND_InitOutput(sndlib::MakeSdlOutput(-1, 200ms)), 0);
  ASSERT_NE(SND_Start(), 0);
  ASSERT_TRUE(DeviceOpens());
  ASSERT_TRUE(DeviceCloses());  // silence
  const std::vector<std::int16_t> click(200, 1000);
  ASSERT_NE(SND_EffectPlay(click.data(), click.size() / 2), 0);
  ASSERT_TRUE(DeviceOpens());
  ASSERT_TRUE(DeviceCloses());  // after the click, silence

  const SND_HANDLE first = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(first));  // the device thread has played it: it has its name
  EXPECT_TRUE(DeviceCloses());

  const SND_HANDLE second = SND_StreamCreateFile(false, longer.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(second, false, 0), 0);
  ASSERT_TRUE(DeviceOpens());  // the song's first sound wakes it
  ASSERT_NE(SND_Pause(), 0);
  EXPECT_TRUE(DeviceCloses());
  EXPECT_NE(SND_ChannelIsActive(second), 0);
  ASSERT_NE(SND_Start(), 0);
  EXPECT_TRUE(DeviceOpens());
  ASSERT_TRUE(ends.waitFor(second));
  EXPECT_EQ(SND_ChannelGetPosition(second), SND_StreamGetLength(second));
}

// --- A device that cannot be opened ---------------------------------------------

// A song that is to be heard while the device cannot be opened ends as
// failed, its end told like any other; Start says the device failed and
// fails the song playing; once the device opens again, the next song plays
// and ends as usual.
TEST_F(Sndlib, SongsEndAsFailedWhileTheDeviceCannotBeOpened) {
  const std::string longWav = WriteWav(dir, "long.wav", 44100, 2, 44100 * 5, Square);
  const std::string shortWav = WriteWav(dir, "short.wav", 44100, 2, 3000, Ramp);
  fixtures::SongEnds ends;
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  const auto expectFailed = [](SND_HANDLE handle) {
    EXPECT_NE(SND_ChannelHasFailed(handle), 0);
    EXPECT_EQ(SND_ChannelHasEnded(handle), 0);
    EXPECT_EQ(SND_ChannelIsActive(handle), 0);
    EXPECT_EQ(SND_StreamPlay(handle, false, 0), 0);  // it has ended
  };

  // Playing when the device goes: Start cannot open it again.
  const SND_HANDLE playing = SND_StreamCreateFile(false, longWav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(playing, false, 0), 0);
  ASSERT_TRUE(RenderUntil(*output, nullptr, [&] { return SND_ChannelGetPosition(playing) > 0; }));
  ASSERT_NE(SND_Pause(), 0);
  output->setUnavailable(true);
  EXPECT_EQ(SND_Start(), 0);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_DEVICE);
  EXPECT_NE(SND_ChannelHasFailed(playing), 0);  // as Start returns
  ASSERT_TRUE(ends.waitFor(playing));
  expectFailed(playing);
  EXPECT_EQ(output->render(1024), 0u);  // nothing more of it

  // Started while there is no device: its first sound cannot be heard.
  const SND_HANDLE unheard = SND_StreamCreateFile(false, shortWav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(unheard, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(unheard));
  expectFailed(unheard);
  EXPECT_EQ(SND_ChannelGetFramesHeard(unheard), 0u);
  for (int block = 0; block < 10; ++block) EXPECT_EQ(output->render(1024), 0u);

  // Start fails as long as the device cannot be opened; once it is back,
  // the next song plays whole and ends as usual, however soon after.
  EXPECT_EQ(SND_Start(), 0);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_DEVICE);
  output->setUnavailable(false);
  const SND_HANDLE next = SND_StreamCreateFile(false, shortWav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(next, false, 0), 0);
  Samples heard;
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(next) != 0; }));
  EXPECT_TRUE(heard == Generate(2, 3000, Ramp)) << FirstDifference(heard, Generate(2, 3000, Ramp));
  EXPECT_EQ(SND_ChannelHasFailed(next), 0);
  ASSERT_TRUE(ends.waitFor(next));
  EXPECT_EQ(ends.ended(), (std::vector<SND_HANDLE>{playing, unheard, next}));
}

// The same with SDL's own output, through its disk driver, which opens the
// file named by SDL_DISKAUDIOFILE each time the device opens: after the
// standby, a file that cannot be created is a device that cannot be opened
// again. The song then ends as failed instead of playing for ever, and once
// the file can be created the next song is written to it whole.
TEST_F(Sndlib, TheSdlOutputFailsASongWhenTheDeviceCannotBeOpenedAgain) {
  const int frames = 4410;
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, frames, Ramp);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.file("first.raw").c_str(), 1);
  fixtures::SongEnds ends;
  ASSERT_NE(SND_InitOutput(sndlib::MakeSdlOutput(-1, 100ms)), 0) << SND_ErrorGetText();
  ASSERT_NE(SND_Start(), 0);
  const SND_HANDLE first = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(first, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(first));
  EXPECT_NE(SND_ChannelHasEnded(first), 0);
  ASSERT_TRUE(DeviceCloses());  // the standby

  // Changed only while the layer opens nothing: no song plays.
  setenv("SDL_DISKAUDIOFILE", dir.file("no-folder/out.raw").c_str(), 1);
  const SND_HANDLE failed = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(failed, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(failed)) << "it did not end";
  EXPECT_NE(SND_ChannelHasFailed(failed), 0);
  EXPECT_EQ(SND_ChannelHasEnded(failed), 0);
  EXPECT_EQ(SND_ChannelIsActive(failed), 0);
  EXPECT_EQ(SND_Start(), 0);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_DEVICE);
  EXPECT_EQ(SdlDeviceThreads(), 0);

  setenv("SDL_DISKAUDIOFILE", dir.file("again.raw").c_str(), 1);
  const SND_HANDLE again = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(again, false, 0), 0);
  ASSERT_TRUE(ends.waitFor(again));
  EXPECT_NE(SND_ChannelHasEnded(again), 0);
  EXPECT_EQ(SND_ChannelHasFailed(again), 0);
  EXPECT_EQ(ends.ended(), (std::vector<SND_HANDLE>{first, failed, again}));
  ASSERT_NE(SND_Free(), 0);  // closes the file
  unsetenv("SDL_DISKAUDIOFILE");
  // The file holds what the device played: silence, and the song whole.
  const fixtures::Bytes bytes = fixtures::readFile(dir.file("again.raw"));
  Samples written(bytes.size() / 2);
  std::memcpy(written.data(), bytes.data(), written.size() * 2);
  const Samples song = Generate(2, frames, Ramp);
  EXPECT_NE(std::search(written.begin(), written.end(), song.begin(), song.end()), written.end());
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
      {text, SND_ERROR_FORMAT, "not a module that the decoder reads", "no audio that the decoders read"},
      {empty, SND_ERROR_FORMAT, "not a module that the decoder reads", "no audio that the decoders read"},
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

// A module file larger than any real one (here the tiny song with a sparse
// tail, which costs no disk) is refused unread, and says why.
TEST_F(Sndlib, AModuleTooLargeToBeRealIsRefused) {
  const std::string big = dir.write("big.mod", fixtures::tinyMod());
  ASSERT_EQ(::truncate(big.c_str(), off_t(sndlib::ModuleVoice::MaxFileBytes + 1)), 0);
  StartDummyDevice();
  EXPECT_EQ(SND_MusicLoad(false, big.c_str(), 0, 0, 1), 0u);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_FORMAT);
  EXPECT_STREQ(SND_ErrorGetText(), "too large to be a module");
}

// A module is read on the layer's own thread while the caller's wait
// procedure runs on its own: the caller may read its channels there, and
// even end the layer, which the load then tells.
TEST_F(Sndlib, TheCallerGoesOnWhileAModuleIsRead) {
  const std::string mod = dir.write("song.mod", fixtures::tinyMod("read aside"));
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 44100, Square);
  StartDummyDevice();
  const SND_HANDLE playing = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(playing, false, 0), 0);

  struct Waiting {
    SND_HANDLE playing = 0;
    int calls = 0;
    bool endLayer = false;
  } waiting{playing};
  const auto wait = [](void* user) {
    auto* w = static_cast<Waiting*>(user);
    ++w->calls;
    EXPECT_NE(SND_ChannelIsActive(w->playing), 0);
    if (w->endLayer) SND_Free();
  };
  SND_SetWaitProc(wait, &waiting);
  const SND_HANDLE music = SND_MusicLoad(false, mod.c_str(), 0, 0, 1);
  EXPECT_GE(waiting.calls, 1);
  ASSERT_NE(music, 0u);
  EXPECT_STREQ(SND_MusicGetName(music), "read aside");
  EXPECT_STREQ(SND_MusicGetArtist(music), "");
  const std::string xm = dir.write("song.xm", fixtures::tinyXm("xm aside", "Xm Composer"));
  const SND_HANDLE named = SND_MusicLoad(false, xm.c_str(), 0, 0, 1);
  ASSERT_NE(named, 0u);
  EXPECT_STREQ(SND_MusicGetName(named), "xm aside");
  EXPECT_STREQ(SND_MusicGetArtist(named), "Xm Composer");
  SND_MusicFree(named);

  waiting.endLayer = true;
  EXPECT_EQ(SND_MusicLoad(false, mod.c_str(), 0, 0, 1), 0u);
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_INIT);
  SND_SetWaitProc(nullptr, nullptr);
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

// --- Seeks -------------------------------------------------------------------

namespace {

// What was heard after a seek from `from` to `to` of `song` (both in
// frames): for a moment the song going on from `from` (the seek is the
// decoder thread's to do; at most what the buffer held ahead), then the song
// from `to` on, each frame in its place. A failure says where it parts.
testing::AssertionResult HeardSeek(const Samples& heard, const Samples& song, std::size_t from, std::size_t to) {
  const std::size_t songFrames = song.size() / 2, heardFrames = heard.size() / 2;
  auto sameFrame = [&](std::size_t h, std::size_t s) {
    return s < songFrames && heard[2 * h] == song[2 * s] && heard[2 * h + 1] == song[2 * s + 1];
  };
  std::size_t stale = 0;
  while (stale < heardFrames && sameFrame(stale, from + stale)) ++stale;
  // The frames from `to` on may equal those from `from` on by chance for a
  // short while; the longest run of the old song that the new one continues
  // is tried last.
  for (std::size_t cut = stale + 1; cut-- > 0;) {
    std::size_t n = cut;
    while (n < heardFrames && sameFrame(n, to + n - cut)) ++n;
    if (n == heardFrames) {
      if (cut > 32 * 1024) return testing::AssertionFailure() << cut << " frames of the old place heard after the seek";
      return testing::AssertionSuccess();
    }
    if (cut == 0) {
      std::size_t found = songFrames;
      for (std::size_t s = 0; s < songFrames && found == songFrames; ++s)
        if (sameFrame(stale, s)) found = s;
      return testing::AssertionFailure() << "after " << stale << " frames of the old place (from " << from
                                         << "), the frame heard is the song's " << found << ", not " << to;
    }
  }
  return testing::AssertionFailure();
}

// A seek in a WAV and in an MP3 is heard from its frame on: whatever of the
// old place is still heard, then the song's own frames from the target to
// its end, whole. Position and frames heard report the target at once, and
// the end is told as for a song played through.
TEST_F(Sndlib, ASeekIsHeardFromItsFrameOn) {
  std::vector<Song> songs = MakeSongs(dir);
  const std::vector<Samples> alone = RenderedAlone(songs);
  for (std::size_t n = 1; n < songs.size(); ++n) {
    // The streams that land on their frame exactly: at 44100 Hz.
    const bool exact = songs[n].name.find("44100") != std::string::npos || songs[n].name.find("mp3") != std::string::npos;
    if (songs[n].kind != Kind::Stream || !exact) continue;
    const Song& song = songs[n];
    SCOPED_TRACE(song.name);
    const std::size_t frames = alone[n].size() / 2;
    for (const std::size_t to : {frames * 3 / 4, std::size_t(1234), frames - 1}) {
      SCOPED_TRACE(to);
      fixtures::ManualOutput* output = StartManualOutput();
      ASSERT_NE(output, nullptr);
      fixtures::SongEnds ends;
      const SND_HANDLE stream = Open(song.kind, song.path);
      ASSERT_NE(Play(song.kind, stream), 0);
      Samples before, after;
      ASSERT_TRUE(RenderUntil(*output, &before, [&] { return before.size() >= 2 * 5000; }));
      ASSERT_NE(SND_ChannelSeek(stream, to), 0);
      EXPECT_EQ(SND_ChannelGetFramesHeard(stream), to);
      EXPECT_EQ(SND_ChannelGetPosition(stream), 4 * to);
      ASSERT_TRUE(RenderUntil(*output, &after, [&] { return SND_ChannelHasEnded(stream) != 0; }));
      EXPECT_TRUE(HeardSeek(after, alone[n], before.size() / 2, to));
      EXPECT_EQ(SND_ChannelGetFramesHeard(stream), frames);
      ASSERT_TRUE(ends.waitFor(stream));
      ASSERT_NE(SND_Free(), 0);
    }
  }
}

// A seek while the output is held moves the position and keeps the hold;
// once the output goes on, the song is heard from the target. A seek at or
// past the end ends the song as if it had played out, and the song queued
// behind it follows without a frame between them.
TEST_F(Sndlib, SeeksWhilePausedAndPastTheEnd) {
  // Long enough that it is still playing after the decoder has settled.
  const int frames = 600000;
  const std::string first = WriteWav(dir, "a.wav", 44100, 2, frames, Ramp);
  const std::string second = WriteWav(dir, "b.wav", 44100, 2, 20000, OtherRamp);
  const Samples song = Generate(2, frames, Ramp);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  fixtures::SongEnds ends;
  const SND_HANDLE a = SND_StreamCreateFile(false, first.c_str(), 0, 0, 0);
  const SND_HANDLE b = SND_StreamCreateFile(false, second.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(a, false, 0), 0);
  Samples before, after;
  ASSERT_TRUE(RenderUntil(*output, &before, [&] { return before.size() >= 2 * 8000; }));

  ASSERT_NE(SND_Pause(), 0);
  ASSERT_NE(SND_ChannelSeek(a, 40000), 0);
  EXPECT_EQ(SND_ChannelGetFramesHeard(a), 40000u);
  std::this_thread::sleep_for(20ms);  // the decoder thread has done it by now, mostly
  EXPECT_EQ(SND_ChannelGetFramesHeard(a), 40000u);
  EXPECT_TRUE(output->paused());
  EXPECT_NE(SND_ChannelIsActive(a), 0);
  ASSERT_NE(SND_Start(), 0);
  ASSERT_TRUE(RenderUntil(*output, &after, [&] { return after.size() >= 2 * 4000; }));
  EXPECT_TRUE(HeardSeek(after, song, before.size() / 2, 40000));

  // Queued behind it, then past the end.
  ASSERT_NE(SND_ChannelPlayAfter(b, a), 0);
  Samples tail;
  ASSERT_TRUE(SettleDecoder(*output, &tail));
  ASSERT_NE(SND_ChannelSeek(a, 10 * frames), 0);
  EXPECT_EQ(SND_ChannelGetFramesHeard(a), std::uint64_t(frames));
  Samples rest;
  ASSERT_TRUE(RenderUntil(*output, &rest, [&] { return SND_ChannelHasEnded(b) != 0; }));
  ASSERT_TRUE(ends.waitFor(b));
  EXPECT_EQ(ends.ended(), (std::vector<SND_HANDLE>{a, b}));
  EXPECT_EQ(SND_ChannelGetFramesHeard(a), std::uint64_t(frames));
  // After at most the old place's last frames, the second song whole.
  const Samples expected = Generate(2, 20000, OtherRamp);
  ASSERT_GE(rest.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rest.end() - std::ptrdiff_t(expected.size())))
      << "the queued song did not follow whole";
  const Samples stale(rest.begin(), rest.end() - std::ptrdiff_t(expected.size()));
  EXPECT_LE(stale.size() / 2, 32u * 1024);
}

// Seeks asked for quickly, one after the other, land on the last; an order
// the module does not have leaves it playing where it was; the calls refuse
// what they cannot do at once.
TEST_F(Sndlib, RepeatedAndRefusedSeeks) {
  const int frames = 60000;
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, frames, Ramp);
  const Samples song = Generate(2, frames, Ramp);
  const fixtures::Bytes mod = fixtures::tinyMod();
  const std::string module = dir.write("song.mod", mod);
  const Samples moduleSong = fixtures::LibopenmptRendering(mod);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);

  // Sought before it plays, a song is heard from there.
  const SND_HANDLE early = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_ChannelSeek(early, 50000), 0);
  ASSERT_NE(SND_StreamPlay(early, false, 0), 0);
  Samples rest;
  ASSERT_TRUE(RenderUntil(*output, &rest, [&] { return SND_ChannelHasEnded(early) != 0; }));
  EXPECT_TRUE(rest == Samples(song.begin() + 2 * 50000, song.end()));
  EXPECT_EQ(SND_ChannelSeek(early, 100), 0);  // ended
  EXPECT_EQ(SND_ErrorGetCode(), SND_ERROR_HANDLE);
  SND_StreamFree(early);

  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  EXPECT_EQ(SND_MusicSetOrder(stream, 0), 0);  // no module
  EXPECT_EQ(SND_ChannelSeek(12345, 100), 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  Samples before, after;
  ASSERT_TRUE(RenderUntil(*output, &before, [&] { return before.size() >= 2 * 3000; }));
  for (std::size_t to = 1000; to <= 30000; to += 1000) ASSERT_NE(SND_ChannelSeek(stream, to), 0);
  // Once the decoder has done the last, the next frame heard is its target
  // (one done before it may have been decoded meanwhile, never heard).
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelIsSeeking(stream) == 0; }));
  ASSERT_TRUE(RenderUntil(*output, &after, [&] { return SND_ChannelHasEnded(stream) != 0; }));
  EXPECT_TRUE(after == Samples(song.begin() + 2 * 30000, song.end()));
  SND_StreamFree(stream);

  const SND_HANDLE music = SND_MusicLoad(false, module.c_str(), 0, 0, 1);
  ASSERT_NE(SND_MusicPlay(music), 0);
  Samples heard;
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return heard.size() >= 2 * 5000; }));
  ASSERT_NE(SND_MusicSetOrder(music, 7), 0);  // asked; the module has two
  ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return heard.size() >= 2 * 60000; }));
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), moduleSong.begin())) << "the module did not play on";
  EXPECT_EQ(SND_ChannelGetFramesHeard(music), heard.size() / 2);
  // Order 1 of 2: position and frames heard are where libopenmpt lands.
  ASSERT_NE(SND_MusicSetOrder(music, 1), 0);
  EXPECT_EQ(SND_ChannelGetPosition(music) & 0xFFFF, 1u);
  ASSERT_TRUE(RenderUntil(*output, nullptr, [&] { return SND_ChannelGetFramesHeard(music) > 64u * 3 * 882; }));
  EXPECT_EQ(SND_ChannelGetPosition(music) & 0xFFFF, 1u);
}

// --- Volume --------------------------------------------------------------------

// The volume scales everything the output carries: at 1 the song's own
// samples bit for bit, at 0 silence, at one half each sample halved
// (rounded), full scale without clipping or wrapping, the effect sound as
// the song. A change takes effect with the next block.
TEST_F(Sndlib, TheVolumeScalesWhatIsHeard) {
  const int frames = 20000;
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, frames, Ramp);
  const std::string square = WriteWav(dir, "b.wav", 44100, 2, frames, Square);
  fixtures::ManualOutput* output = StartManualOutput();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(SND_GetVolume(), 1.0);
  EXPECT_EQ(SND_SetVolume(1.5), 0);
  EXPECT_EQ(SND_SetVolume(-0.1), 0);
  EXPECT_EQ(SND_GetVolume(), 1.0);

  struct Case {
    double gain;
    std::string file;
    std::int16_t (*sample)(int, int);
  };
  for (const Case& c : {Case{1.0, wav, Ramp}, Case{0.0, wav, Ramp}, Case{0.5, wav, Ramp}, Case{0.5, square, Square},
                        Case{0.25, square, Square}}) {
    SCOPED_TRACE(c.gain);
    ASSERT_NE(SND_SetVolume(c.gain), 0);
    EXPECT_EQ(SND_GetVolume(), c.gain);
    const SND_HANDLE stream = SND_StreamCreateFile(false, c.file.c_str(), 0, 0, 0);
    ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
    Samples heard;
    ASSERT_TRUE(RenderUntil(*output, &heard, [&] { return SND_ChannelHasEnded(stream) != 0; }));
    const Samples song = Generate(2, frames, c.sample);
    ASSERT_EQ(heard.size(), song.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < song.size(); ++i)
      wrong += heard[i] != std::int16_t(std::lround(std::floor(song[i] * c.gain + 0.5)));
    EXPECT_EQ(wrong, 0u);
    SND_StreamFree(stream);
  }

  // The effect, alone and over a song, at one half.
  ASSERT_NE(SND_SetVolume(0.5), 0);
  const Samples click(100 * 2, 32767);
  ASSERT_NE(SND_EffectPlay(click.data(), 100), 0);
  output->render(1024);
  EXPECT_EQ(output->lastBlock()[0], 16384);
  EXPECT_EQ(output->lastBlock()[199], 16384);
  const SND_HANDLE loud = SND_StreamCreateFile(false, square.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(loud, false, 0), 0);
  ASSERT_TRUE(RenderUntil(*output, nullptr, [&] { return SND_ChannelGetFramesHeard(loud) > 0; }));
  ASSERT_NE(SND_EffectPlay(click.data(), 100), 0);
  output->render(1024);
  // Song and click summed beyond full scale come back within it: the
  // square's high half plus the click, halved, is clamped only at the end.
  const Samples& block = output->lastBlock();
  const std::int16_t highest = *std::max_element(block.begin(), block.begin() + 200);
  EXPECT_EQ(highest, 32767);  // (32767 + 32767) / 2, rounded up
  const std::int16_t lowest = *std::min_element(block.begin(), block.begin() + 200);
  EXPECT_EQ(lowest, 0);  // (-32767 + 32767) / 2
}

}  // namespace
