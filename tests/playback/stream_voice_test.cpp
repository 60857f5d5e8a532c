// StreamVoice: WAVs of every layout and MP3s made by lame, converted to
// 44100 Hz 16-bit stereo with lengths exact to the frame; and files that hold
// no audio.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "../support/AudioFixtures.h"
#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "StreamVoice.h"

namespace {

using fixtures::Bytes;
using sndlib::StreamVoice;

struct Rendering {
  std::vector<std::int16_t> samples;  // interleaved stereo
  std::size_t frames = 0;
  bool positionsFollow = true;  // position() was 4 x the frames delivered after every call
  std::size_t afterEnd = 0;     // frames a further call delivered once it had ended
};

// Renders until a call comes back short, with block sizes taken in turn
// from `blocks`. Each block starts filled with a marker value, so frames a
// voice claims but does not write show up.
Rendering renderAll(StreamVoice& voice, const std::vector<std::size_t>& blocks = {1000}) {
  Rendering r;
  // Far beyond the announced length, so a voice that never ends fails
  // instead of hanging the test.
  const std::size_t limit = voice.lengthBytes() / 4 + 100000;
  std::vector<std::int16_t> block;
  for (std::size_t i = 0; r.frames <= limit; ++i) {
    const std::size_t want = blocks[i % blocks.size()];
    block.assign(2 * want, 0x5A5A);
    const std::size_t got = voice.render(block.data(), want);
    r.samples.insert(r.samples.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * got));
    r.frames += got;
    if (voice.position() != 4 * r.frames) r.positionsFollow = false;
    if (got < want) break;
  }
  std::int16_t extra[2 * 16];
  r.afterEnd = voice.render(extra, 16);
  return r;
}

std::uint64_t convertedFrames(double inputFrames, int rate) {
  return std::uint64_t(std::llround(inputFrames * 44100.0 / rate));
}

// Sign changes of one channel between two frames.
std::size_t crossings(const std::vector<std::int16_t>& samples, int channel, std::size_t from, std::size_t to) {
  std::size_t count = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if ((samples[2 * (i - 1) + channel] < 0) != (samples[2 * i + channel] < 0)) ++count;
  return count;
}

int peak(const std::vector<std::int16_t>& samples, int channel, std::size_t from, std::size_t to) {
  int result = 0;
  for (std::size_t i = from; i < to; ++i) result = std::max(result, std::abs(int(samples[2 * i + channel])));
  return result;
}

// The middle 80% of a rendering is the test tone on both sides: the
// frequency by the zero crossings, the level by the peak. A mono source
// gives equal sides.
void expectTone(const Rendering& r, int sourceChannels, double levelTolerance) {
  ASSERT_GT(r.frames, 4410u);
  const std::size_t from = r.frames / 10;
  const std::size_t to = r.frames - r.frames / 10;
  const double seconds = double(to - from) / 44100.0;
  for (int side = 0; side < 2; ++side) {
    const double expected = 2.0 * fixtures::toneFrequency(sourceChannels == 1 ? 0 : side) * seconds;
    EXPECT_NEAR(double(crossings(r.samples, side, from, to)), expected, expected * 0.02 + 2) << "side " << side;
    const double level = fixtures::ToneAmplitude * 32768.0;
    EXPECT_NEAR(double(peak(r.samples, side, from, to)), level, level * levelTolerance) << "side " << side;
  }
  if (sourceChannels == 1) {
    std::size_t unequal = 0;
    for (std::size_t i = 0; i < r.frames; ++i) unequal += r.samples[2 * i] != r.samples[2 * i + 1];
    EXPECT_EQ(unequal, 0u) << "mono not doubled";
  }
}

// ---------------------------------------------------------------- WAV ---

struct WavCase {
  const char* name;
  int rate;
  int channels;
  int subformat;
  std::size_t frames;
};
void PrintTo(const WavCase& c, std::ostream* out) { *out << c.name; }

const WavCase WavCases[] = {
    {"r8000_mono_u8", 8000, 1, SF_FORMAT_PCM_U8, 8001},
    {"r8000_stereo_pcm16", 8000, 2, SF_FORMAT_PCM_16, 6000},
    {"r22050_mono_pcm16", 22050, 1, SF_FORMAT_PCM_16, 12345},
    {"r22050_stereo_pcm24", 22050, 2, SF_FORMAT_PCM_24, 22051},
    {"r22050_stereo_double", 22050, 2, SF_FORMAT_DOUBLE, 11025},
    {"r44100_stereo_pcm16", 44100, 2, SF_FORMAT_PCM_16, 44100},
    {"r44100_mono_pcm32", 44100, 1, SF_FORMAT_PCM_32, 30001},
    {"r44100_stereo_u8", 44100, 2, SF_FORMAT_PCM_U8, 20000},
    {"r44100_stereo_float", 44100, 2, SF_FORMAT_FLOAT, 20000},
    {"r48000_stereo_pcm32", 48000, 2, SF_FORMAT_PCM_32, 47999},
    {"r48000_mono_float", 48000, 1, SF_FORMAT_FLOAT, 24000},
    {"r48000_stereo_double", 48000, 2, SF_FORMAT_DOUBLE, 30011},
};

class WavLayout : public ::testing::TestWithParam<WavCase> {};

// The length is the input converted to 44100 Hz and rounded to the frame;
// the voice delivers exactly that, the position follows to the end, and the
// sound is the tone the file holds.
TEST_P(WavLayout, DeliversItsExactLengthAsTheTone) {
  const WavCase& c = GetParam();
  fixtures::TempDir dir;
  const std::string path = dir.file("tone.wav");
  fixtures::writeToneWav(path, c.rate, c.channels, c.subformat, c.frames);

  auto voice = StreamVoice::open(path);
  ASSERT_NE(voice, nullptr);
  const std::uint64_t frames = convertedFrames(double(c.frames), c.rate);
  EXPECT_EQ(voice->lengthBytes(), 4 * frames);
  EXPECT_EQ(voice->position(), 0u);

  const Rendering r = renderAll(*voice);
  EXPECT_EQ(r.frames, frames);
  EXPECT_TRUE(r.positionsFollow);
  EXPECT_EQ(voice->position(), voice->lengthBytes());
  EXPECT_EQ(r.afterEnd, 0u);
  expectTone(r, c.channels, 0.03);
  // The tone goes on to the last frame: the resampler's tail is flushed,
  // not replaced by silence.
  std::size_t silentTail = 0;
  while (silentTail < r.frames && r.samples[2 * (r.frames - 1 - silentTail)] == 0 &&
         r.samples[2 * (r.frames - 1 - silentTail) + 1] == 0)
    ++silentTail;
  EXPECT_LE(silentTail, 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WavLayout, ::testing::ValuesIn(WavCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 44100 Hz 16-bit passes unchanged: every sample value from -32768 to 32767,
// taken in blocks of awkward sizes.
TEST(StreamVoiceWav, SixteenBitAt44100PassesBitExact) {
  fixtures::TempDir dir;
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    std::vector<std::int16_t> samples;
    for (int v = -32768; v <= 32767; ++v) {
      samples.push_back(std::int16_t(v));
      if (channels == 2) samples.push_back(std::int16_t(-1 - v));
    }
    const std::string path = dir.file("ramp" + std::to_string(channels) + ".wav");
    fixtures::writeWav16(path, 44100, channels, samples);

    auto voice = StreamVoice::open(path);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->lengthBytes(), 4u * 65536u);
    const Rendering r = renderAll(*voice, {1, 7, 4096, 10000, 333});
    std::vector<std::int16_t> expected;
    for (std::size_t i = 0; i < 65536; ++i) {
      expected.push_back(samples[i * channels]);
      expected.push_back(samples[i * channels + channels - 1]);
    }
    EXPECT_TRUE(r.samples == expected);
    EXPECT_TRUE(r.positionsFollow);
  }
}

// Of four channels the first two are played.
TEST(StreamVoiceWav, MoreThanTwoChannelsPlayTheFirstTwo) {
  fixtures::TempDir dir;
  std::vector<std::int16_t> samples;
  std::vector<std::int16_t> expected;
  for (int i = 0; i < 5000; ++i) {
    for (int c = 0; c < 4; ++c) samples.push_back(std::int16_t((i * (c + 3) * 97) % 65536 - 32768));
    expected.push_back(samples[samples.size() - 4]);
    expected.push_back(samples[samples.size() - 3]);
  }
  const std::string path = dir.file("quad.wav");
  fixtures::writeWav16(path, 44100, 4, samples);

  auto voice = StreamVoice::open(path);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->lengthBytes(), 4u * 5000u);
  EXPECT_TRUE(renderAll(*voice).samples == expected);
}

// A WAV cut inside its data plays the whole frames that are there, with
// the length telling exactly that many.
TEST(StreamVoiceWav, DataCutShortPlaysWhatIsThere) {
  fixtures::TempDir dir;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 2000; ++i) samples.push_back(std::int16_t(i * 13));
  const std::string whole = dir.file("whole.wav");
  fixtures::writeWav16(whole, 44100, 2, samples);
  Bytes bytes = fixtures::fileBytes(whole);
  const std::size_t header = bytes.size() - 2 * samples.size();
  bytes.resize(header + 4 * 400 + 2);  // 400 frames and half of the next
  const std::string cut = dir.file("cut.wav");
  fixtures::writeBytes(cut, bytes);

  auto voice = StreamVoice::open(cut);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->lengthBytes(), 4u * 400u);
  const Rendering r = renderAll(*voice);
  EXPECT_TRUE(r.samples == std::vector<std::int16_t>(samples.begin(), samples.begin() + 800));
  EXPECT_EQ(voice->position(), voice->lengthBytes());
}

// Float samples beyond full scale are clamped; those that are no numbers
// become silence, and do not spread through the resampler's filter.
TEST(StreamVoiceWav, FloatOutOfRangeAndNotANumber) {
  fixtures::TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  {
    const std::vector<float> samples = {0.25f, -0.25f, 2.0f, -2.0f, nan, inf, -inf, 1.0f};
    const std::string path = dir.file("odd44100.wav");
    {
      auto file = fixtures::createWav(path, 44100, 2, SF_FORMAT_FLOAT);
      ASSERT_EQ(sf_writef_float(file.get(), samples.data(), 4), 4);
    }
    auto voice = StreamVoice::open(path);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(renderAll(*voice).samples, (std::vector<std::int16_t>{8192, -8192, 32767, -32768, 0, 0, 0, 32767}));
  }
  {
    std::vector<float> samples;
    for (std::size_t i = 0; i < 22050; ++i) samples.push_back(float(fixtures::toneSample(22050, 0, i)));
    samples[100] = nan;
    const std::string path = dir.file("nan22050.wav");
    {
      auto file = fixtures::createWav(path, 22050, 1, SF_FORMAT_FLOAT);
      ASSERT_EQ(sf_writef_float(file.get(), samples.data(), 22050), 22050);
    }
    auto voice = StreamVoice::open(path);
    ASSERT_NE(voice, nullptr);
    const Rendering r = renderAll(*voice);
    ASSERT_EQ(r.frames, 44100u);
    expectTone(r, 1, 0.03);
  }
}

// A file that turns out shorter while it plays (cut after it was opened)
// ends early instead of being padded with silence to its length.
TEST(StreamVoiceDamage, FileCutWhilePlayingEndsEarly) {
  fixtures::TempDir dir;
  std::vector<std::int16_t> samples(2 * 88200, 1000);
  fixtures::writeWav16(dir.file("long.wav"), 44100, 2, samples);
  // 1000 frames of 417 bytes: far more than a read buffer holds.
  dir.write("long.mp3", fixtures::frames(fixtures::Mpeg1Layer3(), 417, 1000));
  for (const char* name : {"long.wav", "long.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    auto voice = StreamVoice::open(path);
    ASSERT_NE(voice, nullptr);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 4);
    const Rendering r = renderAll(*voice);
    EXPECT_GT(r.frames, 0u);
    EXPECT_LT(4 * r.frames, voice->lengthBytes() / 2);
    EXPECT_EQ(voice->position(), 4 * r.frames);
    EXPECT_EQ(r.afterEnd, 0u);
  }
}

// ---------------------------------------------------------------- MP3 ---

enum class Prefix { None, Junk, RandomBytes };

struct Mp3Case {
  const char* name;
  int rate;
  int channels;
  const char* lameOptions;
  Prefix prefix;
  bool lameTag;  // the Info frame gives the encoder's delay and padding
};
void PrintTo(const Mp3Case& c, std::ostream* out) { *out << c.name; }

const Mp3Case Mp3Cases[] = {
    {"cbr_44100_stereo", 44100, 2, "-b 128", Prefix::None, true},
    {"vbr_44100_stereo", 44100, 2, "-V 2", Prefix::None, true},
    {"cbr_44100_mono", 44100, 1, "-b 96", Prefix::None, true},
    {"cbr_48000_stereo", 48000, 2, "-b 160", Prefix::None, true},
    {"mpeg2_cbr_22050_mono", 22050, 1, "-b 64", Prefix::None, true},
    {"mpeg2_vbr_16000_stereo", 16000, 2, "-V 4", Prefix::None, true},
    {"mpeg25_cbr_8000_mono", 8000, 1, "-b 24", Prefix::None, true},
    {"id3v2_and_id3v1_tags", 44100, 2, "-b 128 --tt Title --ta Artist --tl Album --add-id3v2", Prefix::None, true},
    {"id3v2_tag_only", 22050, 2, "-V 5 --tt Title --id3v2-only", Prefix::None, true},
    {"id3v1_tag_only", 44100, 2, "-b 128 --tt Title --ty 1999 --id3v1-only", Prefix::None, true},
    {"no_info_frame", 44100, 2, "-b 128 -t", Prefix::None, false},
    {"mpeg2_no_info_frame", 22050, 1, "-b 48 -t", Prefix::None, false},
    {"junk_before_first_frame", 44100, 2, "-b 128", Prefix::Junk, true},
    {"random_bytes_before_first_frame", 44100, 2, "-b 128", Prefix::RandomBytes, true},
    {"junk_before_frames_without_info", 22050, 2, "-b 64 -t", Prefix::Junk, false},
};

// A second of tone and a little more, so lengths are no round numbers.
std::size_t toneFrames(int rate) { return std::size_t(rate) + 77; }

// Encodes the case's tone and returns the MP3's path.
std::string makeMp3(const fixtures::TempDir& dir, const Mp3Case& c) {
  const std::string wav = dir.file(std::string(c.name) + ".wav");
  const std::string mp3 = dir.file(std::string(c.name) + ".mp3");
  fixtures::writeToneWav(wav, c.rate, c.channels, SF_FORMAT_PCM_16, toneFrames(c.rate));
  fixtures::encodeMp3(wav, c.rate, mp3, c.lameOptions);
  if (c.prefix != Prefix::None) {
    Bytes bytes = c.prefix == Prefix::Junk ? fixtures::junk(1500, 3) : fixtures::randomBytes(1000, 7);
    const Bytes encoded = fixtures::fileBytes(mp3);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    fixtures::writeBytes(mp3, bytes);
  }
  return mp3;
}

class Mp3File : public ::testing::TestWithParam<Mp3Case> {
 protected:
  void SetUp() override {
    if (!fixtures::lameAvailable()) GTEST_SKIP() << fixtures::LamePath << " is not installed";
  }
};

// With a LAME tag the decoder cuts the encoder's delay and padding, so the
// length is the encoded tone's to the frame; without one it is every
// frame's samples (the tone, the delay and up to a frame of padding).
TEST_P(Mp3File, DeliversItsExactLengthAsTheTone) {
  const Mp3Case& c = GetParam();
  fixtures::TempDir dir;
  auto voice = StreamVoice::open(makeMp3(dir, c));
  ASSERT_NE(voice, nullptr);

  const std::size_t input = toneFrames(c.rate);
  const std::uint64_t frames = voice->lengthBytes() / 4;
  EXPECT_EQ(voice->lengthBytes() % 4, 0u);
  if (c.lameTag) {
    EXPECT_EQ(frames, convertedFrames(double(input), c.rate));
  } else {
    EXPECT_GE(frames, convertedFrames(double(input), c.rate));
    EXPECT_LE(frames, convertedFrames(double(input) + 3 * 1152, c.rate));
  }

  const Rendering r = renderAll(*voice);
  EXPECT_EQ(r.frames, frames);
  EXPECT_TRUE(r.positionsFollow);
  EXPECT_EQ(voice->position(), voice->lengthBytes());
  EXPECT_EQ(r.afterEnd, 0u);
  expectTone(r, c.channels, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Mp3File, ::testing::ValuesIn(Mp3Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file cut in the middle still carries the Info frame of the whole: the
// length must be what is there, not what the Info frame announces.
TEST(StreamVoiceMp3, CutInTheMiddleHasTheLengthOfWhatIsThere) {
  if (!fixtures::lameAvailable()) GTEST_SKIP() << fixtures::LamePath << " is not installed";
  fixtures::TempDir dir;
  const Mp3Case c = {"cut", 44100, 2, "-b 128", Prefix::None, true};
  const std::string path = makeMp3(dir, c);
  Bytes bytes = fixtures::fileBytes(path);
  bytes.resize(bytes.size() / 2);
  fixtures::writeBytes(path, bytes);

  auto voice = StreamVoice::open(path);
  ASSERT_NE(voice, nullptr);
  const double share = double(voice->lengthBytes() / 4) / double(toneFrames(44100));
  EXPECT_GT(share, 0.4);
  EXPECT_LT(share, 0.6);
  const Rendering r = renderAll(*voice);
  EXPECT_EQ(4 * r.frames, voice->lengthBytes());
  EXPECT_EQ(voice->position(), voice->lengthBytes());
}

// Frames with an empty payload are valid MPEG audio (silence): without an
// Info frame every whole frame's 1152 samples count. A short stream cut
// inside a frame still opens, with the frames before the cut (behind an
// ID3v1 tag the cut reads as an error, not as the end of the stream).
TEST(StreamVoiceMp3, EmptyFramesAreSilenceOfTheirLength) {
  struct Row {
    const char* name;
    int frames;
    std::size_t cutTo;  // 0: whole
    bool id3v1;
  };
  const Row rows[] = {{"twenty-frames", 20, 0, false},
                      {"five-frames-and-part-of-a-sixth", 6, 5 * 417 + 200, false},
                      {"five-frames-part-of-a-sixth-and-id3v1", 6, 5 * 417 + 200, true}};
  fixtures::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = fixtures::frames(fixtures::Mpeg1Layer3(), 417, row.frames);
    if (row.cutTo != 0) bytes.resize(row.cutTo);
    if (row.id3v1) bytes = fixtures::concat({bytes, fixtures::Id3v1{"Title"}.bytes()});
    const std::size_t whole = row.cutTo != 0 ? row.cutTo / 417 : std::size_t(row.frames);
    auto voice = StreamVoice::open(dir.write(std::string(row.name) + ".mp3", bytes));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->lengthBytes(), 4u * whole * 1152u);
    const Rendering r = renderAll(*voice);
    EXPECT_EQ(r.frames, whole * 1152u);
    EXPECT_EQ(std::count(r.samples.begin(), r.samples.end(), 0), std::ptrdiff_t(r.samples.size()));
  }
}

// ------------------------------------------------------ not audio ---

// A tiny module whose sample data holds three chained frame headers, as
// real modules now and then do by chance: the headers are no stream, the
// file no MP3.
Bytes moduleWithFrameHeadersInItsSample() {
  Bytes module = fixtures::tinyMod();
  const Bytes frames = fixtures::frames(fixtures::Mpeg1Layer3(), 417, 3);
  // The sample (the last bytes) grows by the frames at its front.
  const std::size_t sampleStart = module.size() - 64;
  module.insert(module.begin() + std::ptrdiff_t(sampleStart), frames.begin(), frames.end());
  module.insert(module.begin() + std::ptrdiff_t(sampleStart), 1, 0);  // even length
  const std::size_t words = (module.size() - sampleStart) / 2;
  fixtures::putBigEndian16(module, fixtures::ModTitleBytes + 22, unsigned(words));
  fixtures::putBigEndian16(module, fixtures::ModTitleBytes + 28, unsigned(words));
  return module;
}

struct BadCase {
  const char* name;
  std::function<std::string(const fixtures::TempDir&)> make;  // returns the path
};
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

std::string headerOfWav(const fixtures::TempDir& dir, std::size_t keep) {
  const std::string path = dir.file("source.wav");
  fixtures::writeToneWav(path, 44100, 2, SF_FORMAT_PCM_16, 1000);
  Bytes bytes = fixtures::fileBytes(path);
  bytes.resize(keep == 0 ? bytes.size() - 4000 : keep);
  return dir.write("cut.wav", bytes);
}

const BadCase BadCases[] = {
    {"missing", [](const auto& dir) { return dir.file("missing.mp3"); }},
    {"folder", [](const auto& dir) { return dir.path().string(); }},
    {"empty", [](const auto& dir) { return dir.write("empty.mp3", {}); }},
    {"ten_random_bytes", [](const auto& dir) { return dir.write("ten.mp3", fixtures::randomBytes(10, 1)); }},
    {"random_10k", [](const auto& dir) { return dir.write("random.mp3", fixtures::randomBytes(10240, 2)); }},
    {"random_10k_other_seed", [](const auto& dir) { return dir.write("random.wav", fixtures::randomBytes(10240, 3)); }},
    {"text",
     [](const auto& dir) {
       Bytes text;
       fixtures::appendText(text, "#EXTM3U\nsongs/first.mp3\nsongs/second.wav\nThis is no audio at all.\n");
       return dir.write("list.mp3", text);
     }},
    {"wav_header_without_data", [](const auto& dir) { return headerOfWav(dir, 0); }},
    {"wav_header_cut_at_20_bytes", [](const auto& dir) { return headerOfWav(dir, 20); }},
    {"mpeg_frame_cut_short",
     [](const auto& dir) {
       Bytes frame = fixtures::frames(fixtures::Mpeg1Layer3(), 417, 1);
       frame.resize(200);
       return dir.write("cut.mp3", frame);
     }},
    {"module_named_mp3", [](const auto& dir) { return dir.write("song.mp3", fixtures::tinyMod()); }},
    {"module_with_frame_headers_named_mp3",
     [](const auto& dir) { return dir.write("tricky.mp3", moduleWithFrameHeadersInItsSample()); }},
};

class NotAudio : public ::testing::TestWithParam<BadCase> {};

TEST_P(NotAudio, DoesNotOpen) {
  fixtures::TempDir dir;
  EXPECT_EQ(StreamVoice::open(GetParam().make(dir)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAudio, ::testing::ValuesIn(BadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ corpus ---

// Every MP3 and WAV of the corpus opens or is refused without a crash; an
// opened one delivers exactly its length.
TEST(StreamVoiceCorpus, OpenedFilesDeliverTheirLength) {
  const std::filesystem::path root = KORVALEN_CORPUS_DIR;
  if (!std::filesystem::is_directory(root / "mp3") && !std::filesystem::is_directory(root / "wav"))
    GTEST_SKIP() << "no corpus at " << root;
  int opened = 0;
  for (const char* kind : {"mp3", "wav"}) {
    if (!std::filesystem::is_directory(root / kind)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / kind)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      auto voice = StreamVoice::open(entry.path().string());
      if (!voice) continue;
      ++opened;
      const Rendering r = renderAll(*voice, {4096});
      EXPECT_EQ(4 * r.frames, voice->lengthBytes());
      EXPECT_TRUE(r.positionsFollow);
    }
  }
  EXPECT_GT(opened, 0);
}

// Tracker modules hold sample data in which frame headers turn up by
// chance; none of the corpus's modules opens as a stream.
TEST(StreamVoiceCorpus, ModulesAreNoStreams) {
  const std::filesystem::path root = KORVALEN_CORPUS_DIR;
  int tried = 0;
  for (const char* kind : {"mod", "xm", "it", "s3m", "mtm"}) {
    if (!std::filesystem::is_directory(root / kind)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / kind)) {
      if (!entry.is_regular_file()) continue;
      ++tried;
      EXPECT_EQ(StreamVoice::open(entry.path().string()), nullptr) << entry.path();
    }
  }
  if (tried == 0) GTEST_SKIP() << "no modules in the corpus at " << root;
}

}  // namespace
