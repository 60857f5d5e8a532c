// StreamVoice: WAVs of every layout and MP3s made by lame, converted to
// 44100 Hz 16-bit stereo with lengths exact to the frame, MP3s played as
// libmpg123's gapless decoding plays them; files that hold no audio; and why
// a file did not open.
#include <grp.h>
#include <gtest/gtest.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/AudioFixtures.h"
#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "ModuleVoice.h"
#include "OpenError.h"
#include "StreamVoice.h"

namespace sndlib {
static void PrintTo(OpenFailure failure, std::ostream* out) {
  static const char* const Names[] = {"None", "Missing", "NotAFile", "Unreadable", "Format"};
  *out << Names[static_cast<int>(failure)];
}
}  // namespace sndlib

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

// ---------------------------------------------------------------- seeks ---

// After a seek to `target`, the voice renders through its end: the frames it
// delivers, and that the position followed them from the target on.
Rendering renderFrom(StreamVoice& voice, std::uint64_t target) {
  const std::optional<std::uint64_t> landed = voice.seek({sndlib::Voice::SeekTarget::Kind::Frame, target});
  EXPECT_EQ(landed, std::optional<std::uint64_t>(std::min<std::uint64_t>(target, voice.lengthBytes() / 4)));
  EXPECT_EQ(voice.position(), 4 * std::min<std::uint64_t>(target, voice.lengthBytes() / 4));
  Rendering r = renderAll(voice, {777, 1024});
  return r;
}

// The largest difference between two renderings' samples from `skip`
// frames on, over `frames` frames.
int largestDifference(const std::vector<std::int16_t>& a, std::size_t aFrom, const std::vector<std::int16_t>& b,
                      std::size_t bFrom, std::size_t frames) {
  int largest = 0;
  for (std::size_t i = 0; i < 2 * frames; ++i) largest = std::max(largest, std::abs(a[2 * aFrom + i] - b[2 * bFrom + i]));
  return largest;
}

// The output frames near `near` that fall on a frame of the file's own rate
// too: a seek there starts the resampler where continuous playing has it.
std::uint64_t sharedFrame(int rate, std::uint64_t near) {
  const std::uint64_t step = 44100 / std::gcd(44100, rate);
  return near / step * step;
}

// A seek in a WAV lands on its frame: from there on the voice delivers what
// it delivers when played through (bit for bit at 44100 Hz; resampled
// files once the restarted resampler has settled), to the same last frame.
// At the end nothing more comes; from there it goes back.
TEST_P(WavLayout, SeeksLandOnTheirFrame) {
  const WavCase& c = GetParam();
  fixtures::TempDir dir;
  const std::string path = dir.file("tone.wav");
  fixtures::writeToneWav(path, c.rate, c.channels, c.subformat, c.frames);
  auto whole = StreamVoice::open(path);
  ASSERT_NE(whole, nullptr);
  const Rendering through = renderAll(*whole);
  const std::uint64_t length = through.frames;

  auto voice = StreamVoice::open(path);
  ASSERT_NE(voice, nullptr);
  std::vector<std::int16_t> scratch(2 * 3000);
  voice->render(scratch.data(), 3000);
  const bool exact = c.rate == 44100 && c.subformat == SF_FORMAT_PCM_16;
  for (const std::uint64_t target : {sharedFrame(c.rate, length * 2 / 3), sharedFrame(c.rate, length / 5), std::uint64_t(0)}) {
    SCOPED_TRACE(target);
    const Rendering after = renderFrom(*voice, target);
    ASSERT_EQ(after.frames, length - target);
    EXPECT_EQ(voice->position(), 4 * length);
    const std::size_t settle = exact || target == 0 ? 0 : std::min<std::size_t>(2000, after.frames / 2);
    EXPECT_LE(largestDifference(after.samples, settle, through.samples, target + settle, after.frames - settle),
              exact || target == 0 ? 0 : 2);
  }
  const Rendering atEnd = renderFrom(*voice, length + 1000);
  EXPECT_EQ(atEnd.frames, 0u);
  EXPECT_EQ(renderFrom(*voice, 0).frames, length);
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

// libmpg123 alone, set up as a player that plays MP3s gapless sets it up:
// gapless decoding asked for (not left to the build's default), no scan,
// the stream's own rate and channel count. 44100 Hz streams come as 16-bit
// samples, which the voice must deliver bit for bit; the others as float,
// which the voice resamples.
struct Reference {
  long rate = 0;
  int channels = 0;
  std::size_t frames = 0;
  int formats = 0;                    // more than one: the stream changes its format on the way
  std::vector<std::int16_t> samples;  // 44100 Hz streams only, as the voice delivers them (stereo)
};

// From its first sample, or from sample `from` of the gapless count after
// libmpg123's own seek.
Reference decodeWithLibmpg123(const std::string& path, off_t from = 0) {
  Reference r;
  std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> handle(mpg123_new(nullptr, nullptr), mpg123_delete);
  mpg123_handle* mh = handle.get();
  if (!mh) return r;
  int encoding = 0;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
  const long* rates = nullptr;
  std::size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  mpg123_format_none(mh);
  for (std::size_t i = 0; i < rateCount; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO,
                  rates[i] == 44100 ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32);
  if (mpg123_open(mh, path.c_str()) != MPG123_OK) return r;
  if (from > 0) {
    if (mpg123_seek(mh, from, SEEK_SET) != from) return r;
    ++r.formats;
    mpg123_getformat(mh, &r.rate, &r.channels, &encoding);
  }
  std::vector<unsigned char> block(1 << 16);
  std::size_t bytes = 0;
  for (;;) {
    std::size_t got = 0;
    const int result = mpg123_read(mh, block.data(), block.size(), &got);
    bytes += got;
    if (encoding == MPG123_ENC_SIGNED_16) {
      const auto* samples = reinterpret_cast<const std::int16_t*>(block.data());
      for (std::size_t i = 0; i < got / 2; ++i) {
        r.samples.push_back(samples[i]);
        if (r.channels == 1) r.samples.push_back(samples[i]);
      }
    }
    if (result == MPG123_NEW_FORMAT) {
      ++r.formats;
      mpg123_getformat(mh, &r.rate, &r.channels, &encoding);
    } else if (result != MPG123_OK) {
      break;
    }
  }
  const std::size_t sampleBytes = encoding == MPG123_ENC_SIGNED_16 ? 2 : 4;
  if (r.channels > 0) r.frames = bytes / (sampleBytes * std::size_t(r.channels));
  return r;
}

// The voice of an MP3 against libmpg123's gapless decoding of it: the same
// length (converted to 44100 Hz), delivered to the frame, and at 44100 Hz
// the same samples. Returns the rendering.
Rendering expectAsLibmpg123Decodes(const std::string& path) {
  const Reference reference = decodeWithLibmpg123(path);
  EXPECT_GT(reference.frames, 0u);
  EXPECT_EQ(reference.formats, 1) << "the stream changes its format";
  auto voice = StreamVoice::open(path);
  if (!voice) {
    ADD_FAILURE() << "did not open";
    return {};
  }
  EXPECT_EQ(voice->lengthBytes(), 4 * convertedFrames(double(reference.frames), int(reference.rate)));
  Rendering r = renderAll(*voice);
  EXPECT_EQ(4 * r.frames, voice->lengthBytes());
  EXPECT_TRUE(r.positionsFollow);
  EXPECT_EQ(r.afterEnd, 0u);
  if (reference.rate == 44100) {
    const auto mismatch = std::mismatch(r.samples.begin(), r.samples.end(), reference.samples.begin(),
                                        reference.samples.end());
    EXPECT_TRUE(r.samples.size() == reference.samples.size() && mismatch.first == r.samples.end())
        << "first difference at sample " << (mismatch.first - r.samples.begin()) << " of " << r.samples.size();
  }
  return r;
}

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
    {"mpeg25_vbr_11025_stereo", 11025, 2, "-V 6", Prefix::None, true},
    {"free_format_44100_stereo", 44100, 2, "--freeformat -b 160", Prefix::None, true},
    {"free_format_mpeg2_22050_mono", 22050, 1, "--freeformat -b 64", Prefix::None, true},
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

// The case's tone, encoded.
Bytes encodeTone(const fixtures::TempDir& dir, const std::string& name, int rate, int channels,
                 const std::string& lameOptions) {
  const std::string wav = dir.file(name + ".wav");
  const std::string mp3 = dir.file(name + ".mp3");
  fixtures::writeToneWav(wav, rate, channels, SF_FORMAT_PCM_16, toneFrames(rate));
  fixtures::encodeMp3(wav, rate, mp3, lameOptions);
  return fixtures::fileBytes(mp3);
}

// Encodes the case's tone and returns the MP3's path.
std::string makeMp3(const fixtures::TempDir& dir, const Mp3Case& c) {
  Bytes bytes;
  if (c.prefix != Prefix::None) bytes = c.prefix == Prefix::Junk ? fixtures::junk(1500, 3) : fixtures::randomBytes(1000, 7);
  const Bytes encoded = encodeTone(dir, c.name, c.rate, c.channels, c.lameOptions);
  bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  return dir.write(std::string(c.name) + ".mp3", bytes);
}

// Table tests whose files lame makes: skipped without it.
template <typename Case>
class WithLame : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!fixtures::lameAvailable()) GTEST_SKIP() << fixtures::LamePath << " is not installed";
  }
};

using Mp3File = WithLame<Mp3Case>;

// The voice delivers what libmpg123's gapless decoding does. With a LAME
// tag that is the encoded tone to the frame (the encoder's delay and
// padding cut); without one, every frame's samples.
TEST_P(Mp3File, DeliversWhatGaplessDecodingDelivers) {
  const Mp3Case& c = GetParam();
  fixtures::TempDir dir;
  const std::string path = makeMp3(dir, c);
  const Rendering r = expectAsLibmpg123Decodes(path);
  if (c.lameTag) {
    EXPECT_EQ(r.frames, convertedFrames(double(toneFrames(c.rate)), c.rate));
  } else {
    EXPECT_GT(r.frames, convertedFrames(double(toneFrames(c.rate)), c.rate));
  }
  expectTone(r, c.channels, 0.15);
}

// A seek in an MP3 lands on the sample of libmpg123's gapless decoding: at
// 44100 Hz what follows is what libmpg123 gives after its own seek there
// on a fresh handle, and what decoding through gives, each within one step
// (libmpg123 decodes a few frames before the target again, and its
// synthesis keeps a little of what it decoded before the seek: mono
// streams differ by one step in their first frames); at every rate the
// rest of the song is there to its last frame.
TEST_P(Mp3File, SeeksLandOnTheSampleOfGaplessDecoding) {
  const Mp3Case& c = GetParam();
  fixtures::TempDir dir;
  const std::string path = makeMp3(dir, c);
  const Reference reference = decodeWithLibmpg123(path);
  auto voice = StreamVoice::open(path);
  ASSERT_NE(voice, nullptr);
  const std::uint64_t length = voice->lengthBytes() / 4;
  std::vector<std::int16_t> scratch(2 * 5000);
  voice->render(scratch.data(), 5000);
  // Inside the first frame, on a frame boundary of the decoded count and
  // off one, near the end, and back.
  for (const std::uint64_t target : {length - 100, sharedFrame(int(reference.rate), 1152 * 7), sharedFrame(int(reference.rate), 1152 * 7 + 501), std::uint64_t(17), length / 2}) {
    SCOPED_TRACE(target);
    const Rendering after = renderFrom(*voice, target);
    EXPECT_EQ(after.frames, length - target);
    if (reference.rate == 44100) {
      ASSERT_EQ(reference.samples.size(), 2 * length);
      EXPECT_LE(largestDifference(after.samples, 0, reference.samples, target, after.frames), 1);
      const Reference sought = decodeWithLibmpg123(path, off_t(target));
      ASSERT_EQ(sought.samples.size(), after.samples.size());
      EXPECT_LE(largestDifference(after.samples, 0, sought.samples, 0, after.frames), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, Mp3File, ::testing::ValuesIn(Mp3Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Layer III frame sizes from their headers, for files that start with a
// frame (as lame writes them without an ID3v2 tag): the offset of every
// frame.
std::vector<std::size_t> frameOffsets(const Bytes& bytes) {
  static constexpr int Mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static constexpr int Mpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr int SampleRates[4][3] = {{11025, 12000, 8000}, {}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  std::vector<std::size_t> offsets;
  for (std::size_t at = 0; at + 4 <= bytes.size();) {
    if (bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) break;
    const int version = (bytes[at + 1] >> 3) & 3;
    const int layer = (bytes[at + 1] >> 1) & 3;
    const int bitRateIndex = bytes[at + 2] >> 4;
    const int rateIndex = (bytes[at + 2] >> 2) & 3;
    if (layer != 1 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3 || version == 1) break;
    const int bitRate = (version == 3 ? Mpeg1Rates : Mpeg2Rates)[bitRateIndex];
    const int sampleRate = SampleRates[version][rateIndex];
    offsets.push_back(at);
    at += std::size_t((version == 3 ? 144 : 72) * bitRate * 1000 / sampleRate + ((bytes[at + 2] >> 1) & 1));
  }
  return offsets;
}

// Where `text` starts in the first frame of a file that lame wrote (the
// Info frame's "Info" or "Xing", the LAME tag's "LAME"); npos when not there.
std::size_t findText(const Bytes& bytes, const char* text) {
  const auto end = bytes.begin() + std::ptrdiff_t(std::min<std::size_t>(bytes.size(), 400));
  const auto at = std::search(bytes.begin(), end, text, text + std::strlen(text));
  return at == end ? std::string::npos : std::size_t(at - bytes.begin());
}

std::size_t textOffset(const Bytes& bytes, const char* text) {
  const std::size_t at = findText(bytes, text);
  if (at == std::string::npos) throw std::runtime_error(std::string("no ") + text + " in the first frame");
  return at;
}

// The Info frame without its LAME part: a frame count, no delay or padding.
Bytes withoutLameTag(const Bytes& bytes) {
  Bytes out = bytes;
  const std::size_t lame = textOffset(out, "LAME");
  std::fill(out.begin() + std::ptrdiff_t(lame), out.begin() + std::ptrdiff_t(frameOffsets(out).at(1)), 0);
  return out;
}

// The Info frame without its frame count (flag bit 0 cleared, the count's
// four bytes taken out), the LAME part moved up behind it.
Bytes withoutFrameCount(const Bytes& bytes) {
  Bytes out = bytes;
  const std::size_t cbrInfo = findText(out, "Info");  // lame writes "Xing" for VBR files
  const std::size_t info = cbrInfo != std::string::npos ? cbrInfo : textOffset(out, "Xing");
  const std::size_t frameEnd = frameOffsets(out).at(1);
  out[info + 7] &= 0xFE;
  std::copy(out.begin() + std::ptrdiff_t(info + 12), out.begin() + std::ptrdiff_t(frameEnd),
            out.begin() + std::ptrdiff_t(info + 8));
  std::fill(out.begin() + std::ptrdiff_t(frameEnd - 4), out.begin() + std::ptrdiff_t(frameEnd), 0);
  return out;
}

// The encoder's padding that the LAME tag announces: 12 bits after the
// 12-bit delay, 21 bytes after the "LAME" of the encoder's name.
void setLamePadding(Bytes& bytes, unsigned padding) {
  const std::size_t at = textOffset(bytes, "LAME") + 21;
  bytes[at + 1] = std::uint8_t((bytes[at + 1] & 0xF0) | (padding >> 8));
  bytes[at + 2] = std::uint8_t(padding);
}

// An APEv2 tag at the end with a 60 KB picture (pseudo-random bytes, as a
// compressed picture's are): header, one binary item, footer.
Bytes withPictureTag(const Bytes& stream) {
  Bytes item;
  auto put32 = [](Bytes& to, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) to.push_back(std::uint8_t(v >> (8 * i)));
  };
  const Bytes picture = fixtures::randomBytes(60000, 11);
  put32(item, std::uint32_t(picture.size()));
  put32(item, 2);  // binary item
  fixtures::appendText(item, "Cover Art (Front)");
  item.push_back(0);
  item.insert(item.end(), picture.begin(), picture.end());
  auto headerOrFooter = [&](std::uint32_t flags) {
    Bytes part;
    fixtures::appendText(part, "APETAGEX");
    put32(part, 2000);
    put32(part, std::uint32_t(item.size() + 32));
    put32(part, 1);
    put32(part, flags);
    part.resize(part.size() + 8, 0);
    return part;
  };
  return fixtures::concat({stream, headerOrFooter(0xA0000000u), item, headerOrFooter(0x80000000u)});
}

// Lame-made files taken apart: each plays as libmpg123's gapless decoding
// plays it. A cut file keeps the Info frame of the whole, which counts
// frames that are no longer there: the length is that of what is there.
struct EditCase {
  const char* name;
  int rate;
  int channels;
  const char* lameOptions;
  const char* fileName;
  std::function<Bytes(const Bytes&)> edit;
  bool keepsLength;  // the edited file lasts exactly as long as the whole one
};
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

Bytes firstFrames(const Bytes& bytes, std::size_t dropped) {
  const std::vector<std::size_t> offsets = frameOffsets(bytes);
  return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(offsets.at(offsets.size() - dropped)));
}

const EditCase EditCases[] = {
    {"cut_in_the_middle", 44100, 2, "-b 128", "cut.mp3", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(b.size() / 2)); }, false},
    {"vbr_last_frame_dropped", 44100, 2, "-V 2", "cut.mp3", [](const Bytes& b) { return firstFrames(b, 1); }, false},
    {"cut_inside_the_last_frame", 44100, 1, "-b 96", "cut.mp3",
     [](const Bytes& b) {
       const std::size_t last = frameOffsets(b).back();
       return Bytes(b.begin(), b.begin() + std::ptrdiff_t(last + (b.size() - last) / 2));
     },
     false},
    {"mpeg2_three_frames_dropped", 22050, 1, "-b 64", "cut.mp3", [](const Bytes& b) { return firstFrames(b, 3); }, false},
    {"mpeg25_cut_in_the_middle", 8000, 1, "-b 24", "cut.mp3", [](const Bytes& b) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(b.size() / 2)); }, false},
    // More frames than the Info frame counts (audio appended to the file):
    // the frames beyond its count play whole.
    {"longer_than_its_info_frame", 44100, 2, "-b 128", "longer.mp3",
     [](const Bytes& b) {
       const std::vector<std::size_t> offsets = frameOffsets(b);
       Bytes longer = b;
       longer.insert(longer.end(), b.begin() + std::ptrdiff_t(offsets.at(1)), b.begin() + std::ptrdiff_t(offsets.at(6)));
       return longer;
     },
     false},
    // An ID3v2 tag, 586 bytes that are no frame, an Info frame, a frame,
    // 41 more bytes that are no frame: libmpg123 finds its way and plays
    // every frame.
    {"junk_after_tag_and_after_first_frame", 44100, 2, "-b 192", "damaged.mp3",
     [](const Bytes& b) {
       const std::vector<std::size_t> offsets = frameOffsets(b);
       Bytes damaged = fixtures::concat({fixtures::id3v2(1270), fixtures::junk(586, 5)});
       damaged.insert(damaged.end(), b.begin(), b.begin() + std::ptrdiff_t(offsets.at(2)));
       const Bytes junk = fixtures::junk(41, 6);
       damaged.insert(damaged.end(), junk.begin(), junk.end());
       damaged.insert(damaged.end(), b.begin() + std::ptrdiff_t(offsets.at(2)), b.end());
       return damaged;
     },
     true},
    // Without the LAME part libmpg123 cuts only its own delay at the start;
    // without a frame count, nothing.
    {"info_frame_without_lame_tag", 44100, 2, "-b 128", "xing.mp3", withoutLameTag, false},
    {"info_frame_without_frame_count", 22050, 1, "-b 64", "count.mp3", withoutFrameCount, false},
    // Without an Info frame the frames themselves show that this is MPEG
    // audio; a tag with a picture at the end, ten times their size, does
    // not make them less so.
    {"no_info_frame_and_a_picture_tag", 44100, 2, "-b 64 -t", "cover.mp3", withPictureTag, false},
    {"riff_wave_mpeg_layer3", 44100, 2, "-b 128", "wrapped.wav", [](const Bytes& b) { return fixtures::riffWave(b, 0x55, 2, 44100); }, true},
    {"riff_wave_mpeg", 22050, 1, "-b 64", "wrapped.wav", [](const Bytes& b) { return fixtures::riffWave(b, 0x50, 1, 22050); }, true},
};

using Mp3Edit = WithLame<EditCase>;

TEST_P(Mp3Edit, PlaysAsGaplessDecodingPlaysIt) {
  const EditCase& c = GetParam();
  fixtures::TempDir dir;
  const Bytes whole = encodeTone(dir, "whole", c.rate, c.channels, c.lameOptions);
  const Rendering r = expectAsLibmpg123Decodes(dir.write(c.fileName, c.edit(whole)));
  if (c.keepsLength) {
    EXPECT_EQ(r.frames, convertedFrames(double(toneFrames(c.rate)), c.rate));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Edit, ::testing::ValuesIn(EditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A padding of 1800 samples ends 1271 samples before the end of the last
// frame (the decoder's delay of 529 shifts it), so the last frame holds
// padding only: cut off, the file plays exactly as before, although its
// Info frame now counts a frame that is not there.
TEST(StreamVoiceMp3, CutInsideThePaddingKeepsTheLength) {
  if (!fixtures::lameAvailable()) GTEST_SKIP() << fixtures::LamePath << " is not installed";
  fixtures::TempDir dir;
  Bytes padded = encodeTone(dir, "tone", 44100, 2, "-b 128");
  setLamePadding(padded, 1800);
  const Rendering whole = expectAsLibmpg123Decodes(dir.write("whole.mp3", padded));
  const Rendering cut = expectAsLibmpg123Decodes(dir.write("cut.mp3", firstFrames(padded, 1)));
  EXPECT_TRUE(cut.samples == whole.samples);
}

// A cut file's Info frame counts frames that are not there, which a decoder
// that is not told to be quiet writes about to stderr; the player's own
// terminal output must not be interleaved with such lines.
TEST(StreamVoiceMp3, OpeningAndPlayingWriteNothingToStderr) {
  if (!fixtures::lameAvailable()) GTEST_SKIP() << fixtures::LamePath << " is not installed";
  fixtures::TempDir dir;
  const Bytes whole = encodeTone(dir, "tone", 44100, 2, "-b 128");
  const std::string cut = dir.write("cut.mp3", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
  const std::string caught = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int into = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(into, 0);
  ::dup2(into, STDERR_FILENO);
  ::close(into);
  {
    auto voice = StreamVoice::open(cut);
    if (voice) renderAll(*voice);
  }
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  const Bytes written = fixtures::readFile(caught);
  EXPECT_TRUE(written.empty()) << std::string(written.begin(), written.end());
}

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

// A tiny module whose sample data holds `count` chained frames: three, as
// real modules now and then hold by chance, or a whole stream that makes up
// most of the file. Either way the file is a module, no MP3.
Bytes moduleWithFramesInItsSample(int count) {
  Bytes module = fixtures::tinyMod();
  const Bytes frames = fixtures::frames(fixtures::Mpeg1Layer3(), 417, count);
  // The sample (the last bytes) grows by the frames at its front.
  const std::size_t sampleStart = module.size() - 64;
  module.insert(module.begin() + std::ptrdiff_t(sampleStart), frames.begin(), frames.end());
  module.insert(module.begin() + std::ptrdiff_t(sampleStart), 1, 0);  // even length
  const std::size_t words = (module.size() - sampleStart) / 2;
  fixtures::putBigEndian16(module, fixtures::ModTitleBytes + 22, unsigned(words));
  fixtures::putBigEndian16(module, fixtures::ModTitleBytes + 28, unsigned(words));
  return module;
}

// Binary data (no module) with three chained frame headers in it, which
// libmpg123 decodes: a few frames in a file that is mostly something else.
Bytes frameHeadersInBinaryData() {
  Bytes bytes = fixtures::randomBytes(20000, 11);
  const Bytes frames = fixtures::frames(fixtures::Mpeg1Layer3(), 417, 3);
  bytes.insert(bytes.begin() + 5000, frames.begin(), frames.end());
  return bytes;
}

// Pairs of frames with junk between them: frames make up most of the file,
// but they do not follow on from one another.
Bytes pairsOfFramesBetweenJunk() {
  Bytes bytes;
  for (int i = 0; i < 20; ++i)
    bytes = fixtures::concat({bytes, fixtures::frames(fixtures::Mpeg1Layer3(), 417, 2), fixtures::junk(100, unsigned(i))});
  return bytes;
}

// Five free-format headers (bit rate index 0) 500 bytes apart: libmpg123
// takes the distance between them as the frame size.
Bytes fewFreeFormatFrames() {
  fixtures::Header freeFormat = fixtures::Mpeg1Layer3();
  freeFormat.bitRateIndex = 0;
  return fixtures::frames(freeFormat, 500, 5);
}

struct BadCase {
  const char* name;
  std::function<std::string(const fixtures::TempDir&)> make;  // returns the path
  sndlib::OpenFailure failure;
};
void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

std::string headerOfWav(const fixtures::TempDir& dir, std::size_t keep) {
  const std::string path = dir.file("source.wav");
  fixtures::writeToneWav(path, 44100, 2, SF_FORMAT_PCM_16, 1000);
  Bytes bytes = fixtures::fileBytes(path);
  bytes.resize(keep == 0 ? bytes.size() - 4000 : keep);
  return dir.write("cut.wav", bytes);
}

using sndlib::OpenFailure;

const BadCase BadCases[] = {
    {"missing", [](const auto& dir) { return dir.file("missing.mp3"); }, OpenFailure::Missing},
    {"folder", [](const auto& dir) { return dir.path().string(); }, OpenFailure::NotAFile},
    {"empty", [](const auto& dir) { return dir.write("empty.mp3", {}); }, OpenFailure::Format},
    {"ten_random_bytes", [](const auto& dir) { return dir.write("ten.mp3", fixtures::randomBytes(10, 1)); },
     OpenFailure::Format},
    {"random_10k", [](const auto& dir) { return dir.write("random.mp3", fixtures::randomBytes(10240, 2)); },
     OpenFailure::Format},
    {"random_10k_other_seed", [](const auto& dir) { return dir.write("random.wav", fixtures::randomBytes(10240, 3)); },
     OpenFailure::Format},
    {"text",
     [](const auto& dir) {
       Bytes text;
       fixtures::appendText(text, "#EXTM3U\nsongs/first.mp3\nsongs/second.wav\nThis is no audio at all.\n");
       return dir.write("list.mp3", text);
     },
     OpenFailure::Format},
    {"wav_header_without_data", [](const auto& dir) { return headerOfWav(dir, 0); }, OpenFailure::Format},
    {"wav_header_cut_at_20_bytes", [](const auto& dir) { return headerOfWav(dir, 20); }, OpenFailure::Format},
    {"mpeg_frame_cut_short",
     [](const auto& dir) {
       Bytes frame = fixtures::frames(fixtures::Mpeg1Layer3(), 417, 1);
       frame.resize(200);
       return dir.write("cut.mp3", frame);
     },
     OpenFailure::Format},
    {"module_named_mp3", [](const auto& dir) { return dir.write("song.mp3", fixtures::tinyMod()); },
     OpenFailure::Format},
    {"module_with_frame_headers_named_mp3",
     [](const auto& dir) { return dir.write("tricky.mp3", moduleWithFramesInItsSample(3)); }, OpenFailure::Format},
    {"module_with_a_stream_in_its_sample_named_mp3",
     [](const auto& dir) { return dir.write("stream.mp3", moduleWithFramesInItsSample(60)); }, OpenFailure::Format},
    {"frame_headers_in_binary_data",
     [](const auto& dir) { return dir.write("data.mp3", frameHeadersInBinaryData()); }, OpenFailure::Format},
    {"pairs_of_frames_between_junk",
     [](const auto& dir) { return dir.write("pairs.mp3", pairsOfFramesBetweenJunk()); }, OpenFailure::Format},
    {"few_free_format_frames", [](const auto& dir) { return dir.write("free.mp3", fewFreeFormatFrames()); },
     OpenFailure::Format},
};

class NotAudio : public ::testing::TestWithParam<BadCase> {};

TEST_P(NotAudio, DoesNotOpen) {
  fixtures::TempDir dir;
  sndlib::OpenError error;
  EXPECT_EQ(StreamVoice::open(GetParam().make(dir), &error), nullptr);
  EXPECT_EQ(error.failure, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Files, NotAudio, ::testing::ValuesIn(BadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ open errors ---

// Both kinds of voice open their file the same way, and tell why one did
// not open: the file system's reason (with its errno), or the content.
struct OpenOutcome {
  sndlib::OpenError stream;
  sndlib::OpenError module;
};

OpenOutcome openAsVoices(const std::string& path) {
  OpenOutcome outcome;
  if (StreamVoice::open(path, &outcome.stream)) outcome.stream.failure = OpenFailure::None;
  if (sndlib::ModuleVoice::open(path, &outcome.module)) outcome.module.failure = OpenFailure::None;
  return outcome;
}

struct OpenErrorCase {
  const char* name;
  std::function<std::string(const fixtures::TempDir&)> make;  // returns the path
  OpenFailure failure;
  int systemError;
};
void PrintTo(const OpenErrorCase& c, std::ostream* out) { *out << c.name; }

const OpenErrorCase OpenErrorCases[] = {
    {"missing", [](const auto& dir) { return dir.file("missing.mp3"); }, OpenFailure::Missing, ENOENT},
    {"folder_on_the_path_missing", [](const auto& dir) { return dir.file("missing/song.mp3"); },
     OpenFailure::Missing, ENOENT},
    {"file_on_the_path", [](const auto& dir) { return dir.write("song.mp3", {1, 2, 3}) + "/song.mp3"; },
     OpenFailure::Missing, ENOTDIR},
    {"folder", [](const auto& dir) { return dir.path().string(); }, OpenFailure::NotAFile, EISDIR},
    // Opened for reading, a named pipe would wait for a writer: the test
    // would hang.
    {"named_pipe",
     [](const auto& dir) {
       const std::string path = dir.file("pipe.mp3");
       if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
       return path;
     },
     OpenFailure::NotAFile, 0},
    {"device", [](const auto&) { return std::string("/dev/null"); }, OpenFailure::NotAFile, 0},
    {"empty", [](const auto& dir) { return dir.write("empty.mp3", {}); }, OpenFailure::Format, 0},
    {"random_bytes", [](const auto& dir) { return dir.write("random.mod", fixtures::randomBytes(5000, 4)); },
     OpenFailure::Format, 0},
};

class OpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, BothVoicesTellWhy) {
  const OpenErrorCase& c = GetParam();
  fixtures::TempDir dir;
  const OpenOutcome outcome = openAsVoices(c.make(dir));
  for (const sndlib::OpenError& error : {outcome.stream, outcome.module}) {
    EXPECT_EQ(error.failure, c.failure);
    EXPECT_EQ(error.systemError, c.systemError);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OpenErrors, ::testing::ValuesIn(OpenErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file without read permission, and a file in a folder that may not be
// entered, are unreadable with EACCES. Root reads every file whatever its
// permissions, so as root the voices open them in a child process that
// runs as nobody (uid 65534).
TEST(OpenErrorsUnreadable, FileAndFolderWithoutPermission) {
  fixtures::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  const std::string file = dir.write("locked.mp3", fixtures::frames(fixtures::Mpeg1Layer3(), 417, 20));
  std::filesystem::permissions(file, std::filesystem::perms::none);
  std::filesystem::create_directory(dir.file("closed"));
  const std::string inClosed = dir.write("closed/song.mp3", fixtures::frames(fixtures::Mpeg1Layer3(), 417, 20));
  std::filesystem::permissions(dir.file("closed"), std::filesystem::perms::none);
  struct Reopen {  // so that the folder can be removed
    std::string path;
    ~Reopen() {
      std::error_code error;
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    }
  } reopen{dir.file("closed")};

  OpenOutcome outcomes[2];
  if (::geteuid() != 0) {
    outcomes[0] = openAsVoices(file);
    outcomes[1] = openAsVoices(inClosed);
  } else {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << std::strerror(errno);
    if (pid == 0) {
      ::close(fds[0]);
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      const OpenOutcome found[2] = {openAsVoices(file), openAsVoices(inClosed)};
      ::_exit(::write(fds[1], found, sizeof found) == ssize_t(sizeof found) ? 0 : 4);
    }
    ::close(fds[1]);
    const ssize_t got = ::read(fds[0], outcomes, sizeof outcomes);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot become uid 65534";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, ssize_t(sizeof outcomes));
  }
  for (const OpenOutcome& outcome : outcomes) {
    for (const sndlib::OpenError& error : {outcome.stream, outcome.module}) {
      EXPECT_EQ(error.failure, OpenFailure::Unreadable);
      EXPECT_EQ(error.systemError, EACCES);
    }
  }
}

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

// Every MP3 of the corpus of which libmpg123's gapless decoding gives
// samples opens, and plays as that decoding does (see
// expectAsLibmpg123Decodes); one it gives none is refused. A stream that
// changes its format on the way (libmpg123 converts to the first) is held
// only to delivering its announced length.
TEST(StreamVoiceCorpus, Mp3sPlayAsGaplessDecodingPlaysThem) {
  const std::filesystem::path root = std::filesystem::path(KORVALEN_CORPUS_DIR) / "mp3";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no MP3s in the corpus at " << root;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    SCOPED_TRACE(path);
    const Reference reference = decodeWithLibmpg123(path);
    if (reference.frames == 0) {
      EXPECT_EQ(StreamVoice::open(path), nullptr);
    } else if (reference.formats == 1) {
      expectAsLibmpg123Decodes(path);
    } else {
      auto voice = StreamVoice::open(path);
      ASSERT_NE(voice, nullptr);
      EXPECT_EQ(4 * renderAll(*voice, {4096}).frames, voice->lengthBytes());
    }
  }
}

// Tracker modules hold sample data in which frame headers turn up by
// chance; none of the corpus's modules opens as a stream.
TEST(StreamVoiceCorpus, ModulesAreNoStreams) {
  const std::filesystem::path root = KORVALEN_CORPUS_DIR;
  int tried = 0;
  for (const char* kind : {"mod", "xm", "it", "s3m", "mtm", "mo3", "umx"}) {
    if (!std::filesystem::is_directory(root / kind)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / kind)) {
      if (!entry.is_regular_file()) continue;
      ++tried;
      sndlib::OpenError error;
      EXPECT_EQ(StreamVoice::open(entry.path().string(), &error), nullptr) << entry.path();
      EXPECT_EQ(error.failure, OpenFailure::Format) << entry.path();
    }
  }
  if (tried == 0) GTEST_SKIP() << "no modules in the corpus at " << root;
}

}  // namespace
