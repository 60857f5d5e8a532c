// The SND_ operations as the player uses them: handles, lengths, positions,
// levels, pause and stop, the effect voice, and failing cleanly without an
// output. Sound goes to SDL's dummy driver (real time) or to the WAV writer
// (as fast as it renders).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <libopenmpt/libopenmpt.h>

#include "../support/AudioFixtures.h"
#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "OutputBackend.h"
#include "Sndlib.h"

namespace {

using namespace std::chrono_literals;
using fixtures::TempDir;

// A 16-bit PCM WAV of `frames` frames; `sample(frame, channel)` gives each
// sample.
template <typename F>
std::string WriteWav(const TempDir& dir, const std::string& name, int rate, int channels, int frames, F sample) {
  std::vector<std::int16_t> data;
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) data.push_back(sample(f, c));
  fixtures::writeWav16(dir.file(name), rate, channels, data);
  return dir.file(name);
}

// Full-scale square wave, left and right alike.
std::int16_t Square(int frame, int) { return (frame / 50) % 2 ? 32767 : -32767; }

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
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
  // The samples the WAV writer wrote (after SND_Free).
  std::vector<std::int16_t> Written() {
    const fixtures::Bytes bytes = fixtures::readFile(dir.file("out.wav"));
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
  }

  TempDir dir;
};

TEST_F(Sndlib, VersionIsZeroPointEight) { EXPECT_EQ(SND_GetVersion(), 0x00080000u); }

TEST_F(Sndlib, UnknownHandlesAndChannelZeroAreNeverActive) {
  StartDummyDevice();
  for (SND_HANDLE h : {0u, 1u, 12345u}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(SND_ChannelIsActive(h), 0);
    EXPECT_EQ(SND_ChannelStop(h), 0);
    EXPECT_EQ(SND_ChannelPause(h), 0);
    EXPECT_EQ(SND_ChannelGetLevel(h), 0u);
    EXPECT_EQ(SND_ChannelGetPosition(h), 0u);
    EXPECT_EQ(SND_MusicGetLength(h), 0u);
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
  for (int round = 0; round < 2; ++round) {  // before any output, and after SND_Free
    EXPECT_EQ(SND_Start(), 0);
    EXPECT_EQ(SND_Pause(), 0);
    EXPECT_EQ(SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(SND_MusicLoad(false, wav.c_str(), 0, 0, 1), 0u);
    EXPECT_EQ(SND_EffectPlay(nullptr, 0), 0);
    SND_Free();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_NE(SND_Init(-1, 44100, 0, nullptr), 0);  // a later start succeeds
    SND_Free();
  }
}

TEST_F(Sndlib, StreamLengthAndPositionMeetExactlyAtTheEnd) {
  // 22050 Hz mono: each frame becomes two output frames of 4 bytes.
  const int frames = 12345;
  const std::string wav = WriteWav(dir, "a.wav", 22050, 1, frames, Square);
  StartWavWriter();
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(SND_StreamGetLength(stream), 2u * frames * 4);
  EXPECT_EQ(SND_ChannelIsActive(stream), 0);  // not before it plays
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelIsActive(stream) == 0; }));
  EXPECT_EQ(SND_ChannelGetPosition(stream), SND_StreamGetLength(stream));
  EXPECT_EQ(SND_ChannelGetLevel(stream), 0u);  // not active: no level
  EXPECT_EQ(SND_ChannelStop(stream), 1);
  SND_StreamFree(stream);
  EXPECT_EQ(SND_StreamGetLength(stream), 0u);  // freed
}

TEST_F(Sndlib, A44100StereoWavPassesBitExact) {
  const int frames = 5000;
  auto sample = [](int f, int c) { return static_cast<std::int16_t>((f * 37 + c * 1001) % 65536 - 32768); };
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, frames, sample);
  StartWavWriter();
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelIsActive(stream) == 0; }));
  SND_Free();
  const std::vector<std::int16_t> out = Written();
  ASSERT_GE(out.size(), std::size_t{frames} * 2);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) ASSERT_EQ(out[f * 2 + c], sample(f, c)) << "frame " << f;
  for (std::size_t i = std::size_t{frames} * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0);  // the block's rest
}

// The module plays once through the layer and ends by itself; what the
// layer writes is libopenmpt's own rendering of it, sample for sample.
TEST_F(Sndlib, AModuleThroughTheLayerMatchesLibopenmpt) {
  const fixtures::Bytes mod = fixtures::tinyMod("layer song");
  const std::string path = dir.write("song.mod", mod);
  StartWavWriter();
  const SND_HANDLE music = SND_MusicLoad(false, path.c_str(), 0, 0, 1);
  ASSERT_NE(music, 0u);
  std::filesystem::remove(path);  // the layer holds the module in memory
  EXPECT_EQ(SND_MusicGetLength(music), 2u);
  EXPECT_STREQ(SND_MusicGetName(music), "layer song");
  ASSERT_NE(SND_MusicPlay(music), 0);
  ASSERT_TRUE(WaitFor([&] { return SND_ChannelIsActive(music) == 0; }));
  SND_MusicFree(music);
  SND_Free();

  openmpt_module* reference = openmpt_module_create_from_memory2(
      mod.data(), mod.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr,
      nullptr);
  ASSERT_NE(reference, nullptr);
  openmpt_module_set_repeat_count(reference, 0);
  openmpt_module_select_subsong(reference, -1);
  openmpt_module_ctl_set_text(reference, "play.at_end", "stop");
  openmpt_module_ctl_set_integer(reference, "dither", 0);  // default dither is seeded at random
  std::vector<std::int16_t> expected;
  std::vector<std::int16_t> block(2048);
  while (const std::size_t got = openmpt_module_read_interleaved_stereo(reference, 44100, 1024, block.data()))
    expected.insert(expected.end(), block.begin(), block.begin() + std::ptrdiff_t(got * 2));
  openmpt_module_destroy(reference);

  const std::vector<std::int16_t> out = Written();
  ASSERT_GE(out.size(), expected.size());
  ASSERT_GT(expected.size(), 44100u);
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "sample " << i;
  for (std::size_t i = expected.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0);
}

TEST_F(Sndlib, LevelsOfAFullScaleSquareAndOfSilence) {
  const std::string loud = WriteWav(dir, "loud.wav", 44100, 2, 44100 * 3, Square);
  const std::string quiet = WriteWav(dir, "quiet.wav", 44100, 2, 44100 * 3, [](int, int) { return std::int16_t{0}; });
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

TEST_F(Sndlib, TheEffectIsMixedInButIsNoChannel) {
  const std::vector<std::int16_t> click(200 * 2, 1000);
  StartWavWriter();
  ASSERT_NE(SND_EffectPlay(click.data(), 200), 0);
  std::this_thread::sleep_for(50ms);  // the effect has played by now
  for (SND_HANDLE h = 0; h < 4; ++h) EXPECT_EQ(SND_ChannelIsActive(h), 0);
  SND_Free();
  const std::vector<std::int16_t> out = Written();
  ASSERT_GE(out.size(), click.size());
  for (std::size_t i = 0; i < click.size(); ++i) ASSERT_EQ(out[i], 1000) << i;
}

TEST_F(Sndlib, FreeingAPlayingChannelSilencesIt) {
  const std::string wav = WriteWav(dir, "a.wav", 44100, 2, 44100 * 5, Square);
  StartDummyDevice();
  const SND_HANDLE stream = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  ASSERT_NE(SND_StreamPlay(stream, false, 0), 0);
  SND_StreamFree(stream);
  EXPECT_EQ(SND_ChannelIsActive(stream), 0);
  std::this_thread::sleep_for(50ms);  // the output thread lets go of it
  const SND_HANDLE next = SND_StreamCreateFile(false, wav.c_str(), 0, 0, 0);
  EXPECT_NE(next, stream);  // handles are not reused at once
}

TEST_F(Sndlib, BadFilesGiveHandleZero) {
  const std::string text = dir.write("notes.mp3", fixtures::Bytes(500, 'x'));
  const std::string empty = dir.write("empty.wav", {});
  StartDummyDevice();
  for (const std::string& file : {text, empty, dir.file("missing.xm")}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(SND_StreamCreateFile(false, file.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(SND_MusicLoad(false, file.c_str(), 0, 0, 1), 0u);
  }
  EXPECT_EQ(SND_MusicLoad(false, nullptr, 0, 0, 1), 0u);
  EXPECT_EQ(SND_StreamCreateFile(true, text.c_str(), 0, 0, 0), 0u);
}

}  // namespace
