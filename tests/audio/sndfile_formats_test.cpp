// The containers and codecs besides WAV that the stream voice plays through
// libsndfile (FLAC, Ogg Vorbis, Opus, AIFF, AIFC, CAF, W64) and MPEG audio in
// a RIFF/WAVE file (through libmpg123), in files that Debian's encoders
// make: each as long as its reference decoder makes it, to the frame; the
// lossless ones bit-exact, the lossy ones alike; seeks; an album of each
// played back to back through the layer; damaged FLAC files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/AlbumPlayback.h"
#include "../support/AudioFixtures.h"
#include "../support/ChildProcess.h"
#include "../support/MpegFixtures.h"
#include "../support/PacedOutput.h"
#include "../support/SongEnds.h"
#include "Sndlib.h"
#include "SourceFile.h"
#include "StreamVoice.h"
#include "WavDecoder.h"

namespace {

using fixtures::Bytes;
using fixtures::TempDir;
using Samples = std::vector<std::int16_t>;
using namespace std::chrono_literals;

// Decoded audio, 1.0 being full scale.
struct Pcm {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
  std::size_t frames() const { return channels == 0 ? 0 : samples.size() / std::size_t(channels); }
};

// The program's path on PATH; the test fails when it is missing (the
// Debian packages that bring it are among the project's build packages).
std::string Tool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= folders.size();) {
    const std::size_t to = std::min(folders.find(':', from), folders.size());
    const std::string candidate = folders.substr(from, to - from) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  throw std::runtime_error(name + " is not installed (see scripts/deps.sh)");
}

void RunTool(const std::string& name, const std::vector<std::string>& args) {
  const fixtures::ToolRun run = fixtures::RunProgram(Tool(name), args);
  if (run.exitCode != 0) throw std::runtime_error(name + " failed: " + run.err);
}

// A file libsndfile reads, as float.
Pcm ReadWithSndfile(const std::string& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, fixtures::SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) throw std::runtime_error("cannot read " + path);
  Pcm pcm{info.samplerate, info.channels, std::vector<float>(std::size_t(info.frames * info.channels))};
  pcm.samples.resize(std::size_t(sf_readf_float(file.get(), pcm.samples.data(), info.frames) * info.channels));
  return pcm;
}

// Raw 16-bit little-endian stereo at 44100 Hz, as ffmpeg writes it.
Pcm ReadRaw16(const std::string& path) {
  const Bytes bytes = fixtures::readFile(path);
  Pcm pcm{44100, 2, {}};
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    pcm.samples.push_back(float(std::int16_t(bytes[i] | bytes[i + 1] << 8)) / 32768.0f);
  return pcm;
}

Pcm FfmpegDecodes(const std::string& path) {
  const std::string raw = path + ".s16le";
  RunTool("ffmpeg", {"-v", "error", "-y", "-i", path, "-f", "s16le", "-ac", "2", "-ar", "44100", raw});
  return ReadRaw16(raw);
}

// What the player decodes, at the file's own rate: libsndfile's decoder, or
// for MPEG audio the stream voice's output (MPEG audio at 44100 Hz plays as
// libmpg123 decodes it).
Pcm OurDecoding(const std::string& path) {
  const auto source = sndlib::detail::SourceFile::open(path, nullptr);
  if (!source) throw std::runtime_error("cannot open " + path);
  if (auto decoder = sndlib::detail::OpenWavDecoder(source)) {
    Pcm pcm{decoder->rate(), decoder->channels(), {}};
    std::vector<float> block(sndlib::detail::DecodeBlockFrames * 2);
    while (const std::size_t got = decoder->read(block.data(), sndlib::detail::DecodeBlockFrames))
      pcm.samples.insert(pcm.samples.end(), block.begin(), block.begin() + std::ptrdiff_t(got) * pcm.channels);
    EXPECT_FALSE(decoder->failed());
    EXPECT_EQ(pcm.frames(), decoder->frames()) << "frames() is not what read() delivers";
    return pcm;
  }
  auto voice = sndlib::StreamVoice::open(path);
  if (!voice) throw std::runtime_error("the player refuses " + path);
  Pcm pcm{44100, 2, {}};
  std::int16_t block[2 * 1000];
  while (const std::size_t got = voice->render(block, 1000))
    for (std::size_t i = 0; i < 2 * got; ++i) pcm.samples.push_back(float(block[i]) / 32768.0f);
  return pcm;
}

// Everything the stream voice delivers, in the output format.
Samples VoiceRendering(const std::string& path) {
  auto voice = sndlib::StreamVoice::open(path);
  if (!voice) return {};
  Samples out(voice->lengthBytes() / 2);
  const std::size_t got = voice->render(out.data(), out.size() / 2);
  out.resize(2 * got);
  std::int16_t extra[2 * 16];
  EXPECT_EQ(voice->render(extra, 16), 0u) << path << " plays on beyond its length";
  return out;
}

double Correlation(const float* a, const float* b, std::size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa == 0 || bb == 0 ? 0.0 : ab / std::sqrt(aa * bb);
}

// Where two sample sequences part, for a failure message.
template <typename T>
std::string FirstDifference(const std::vector<T>& got, const std::vector<T>& expected, int channels) {
  const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (a == got.end() && b == expected.end()) return "none";
  return "frame " + std::to_string((a - got.begin()) / channels) + " of " + std::to_string(got.size() / channels) +
         " (expected " + std::to_string(expected.size() / channels) + ")";
}

// ----------------------------------------------------------- the album ---

// Three tracks of noise, of lengths that are no multiple of any block or
// packet size.
constexpr std::size_t TrackFrames[] = {30011, 27003, 41117};

// A stereo WAV of seeded noise at 44100 Hz, 16 or 24 bits.
Pcm WriteNoise(const std::string& path, int bits, unsigned seed, std::size_t frames) {
  std::mt19937 generator(seed);
  const int full = bits == 24 ? 1 << 23 : 1 << 15;
  std::uniform_int_distribution<int> noise(-full * 3 / 10, full * 3 / 10);
  std::vector<int> samples(2 * frames);
  Pcm pcm{44100, 2, {}};
  for (int& sample : samples) {
    const int value = noise(generator);
    sample = value * (1 << (32 - bits));  // libsndfile's int is left-justified
    pcm.samples.push_back(float(value) / float(full));
  }
  auto file = fixtures::createWav(path, 44100, 2, bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  if (sf_writef_int(file.get(), samples.data(), sf_count_t(frames)) != sf_count_t(frames))
    throw std::runtime_error("short write to " + path);
  return pcm;
}

enum class Coding { Lossless, Lossy };

struct Format {
  const char* name;
  int bits;  // of the source
  Coding coding;
  // Makes `out` from the source WAV `in`.
  std::function<void(const std::string& in, const std::string& out)> encode;
  // The reference decoder's output for `file`.
  std::function<Pcm(const std::string& file)> reference;
};
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// ffmpeg's W64 writer counts the padding to eight bytes in the size of the
// data chunk, which adds a frame of silence to a 16-bit stereo file of an
// odd length; libsndfile writes the exact size.
void WriteW64(const std::string& in, const std::string& out) {
  const Pcm pcm = ReadWithSndfile(in);
  SF_INFO info{};
  info.samplerate = pcm.rate;
  info.channels = pcm.channels;
  info.format = SF_FORMAT_W64 | SF_FORMAT_PCM_16;
  std::unique_ptr<SNDFILE, fixtures::SndfileCloser> file(sf_open(out.c_str(), SFM_WRITE, &info));
  if (!file) throw std::runtime_error("cannot write " + out);
  sf_writef_float(file.get(), pcm.samples.data(), sf_count_t(pcm.frames()));
}

// MPEG Layer III in a RIFF/WAVE file, lame's stream with its Info frame
// whole: the reference is ffmpeg's gapless decoding of the bare stream.
void WriteMp3InWav(const std::string& in, const std::string& out) {
  RunTool("lame", {"--quiet", "-b", "192", in, out + ".mp3"});
  fixtures::writeBytes(out, fixtures::riffWave(fixtures::readFile(out + ".mp3"), 0x55, 2, 44100));
}

const Format Formats[] = {
    {"flac_16", 16, Coding::Lossless,
     [](const std::string& in, const std::string& out) { RunTool("flac", {"--silent", "-f", "-o", out, in}); },
     [](const std::string& file) {
       RunTool("flac", {"--silent", "-d", "-f", "-o", file + ".wav", file});
       return ReadWithSndfile(file + ".wav");
     }},
    {"flac_24", 24, Coding::Lossless,
     [](const std::string& in, const std::string& out) { RunTool("flac", {"--silent", "-f", "-o", out, in}); },
     [](const std::string& file) {
       RunTool("flac", {"--silent", "-d", "-f", "-o", file + ".wav", file});
       return ReadWithSndfile(file + ".wav");
     }},
    {"ogg_vorbis", 16, Coding::Lossy,
     [](const std::string& in, const std::string& out) { RunTool("oggenc", {"-Q", "-q", "4", "-o", out, in}); },
     [](const std::string& file) {
       RunTool("oggdec", {"-Q", "-o", file + ".wav", file});
       return ReadWithSndfile(file + ".wav");
     }},
    // opusenc codes at 48000 Hz; opusdec, told to keep that rate, cuts the
    // pre-skip and ends at the last page's granule position.
    {"opus", 16, Coding::Lossy,
     [](const std::string& in, const std::string& out) { RunTool("opusenc", {"--quiet", in, out}); },
     [](const std::string& file) {
       RunTool("opusdec", {"--quiet", "--rate", "48000", file, file + ".wav"});
       return ReadWithSndfile(file + ".wav");
     }},
    {"aiff", 16, Coding::Lossless,
     [](const std::string& in, const std::string& out) {
       RunTool("ffmpeg", {"-v", "error", "-y", "-i", in, "-c:a", "pcm_s16be", "-f", "aiff", out});
     },
     FfmpegDecodes},
    // Little-endian samples make ffmpeg write an AIFC file ("sowt").
    {"aifc", 16, Coding::Lossless,
     [](const std::string& in, const std::string& out) {
       RunTool("ffmpeg", {"-v", "error", "-y", "-i", in, "-c:a", "pcm_s16le", "-f", "aiff", out});
       const Bytes head = fixtures::readFile(out);
       if (head.size() < 12 || std::memcmp(head.data() + 8, "AIFC", 4) != 0)
         throw std::runtime_error("ffmpeg wrote no AIFC file");
     },
     FfmpegDecodes},
    {"caf", 16, Coding::Lossless,
     [](const std::string& in, const std::string& out) {
       RunTool("ffmpeg", {"-v", "error", "-y", "-i", in, "-f", "caf", out});
     },
     FfmpegDecodes},
    {"w64", 16, Coding::Lossless, WriteW64, FfmpegDecodes},
    {"mp3_in_wav", 16, Coding::Lossy, WriteMp3InWav,
     [](const std::string& file) { return FfmpegDecodes(file + ".mp3"); }},
};

struct Track {
  std::string path;
  Pcm source;
  Pcm reference;
};

// A format's album, made once for all the tests.
const std::vector<Track>& Album(const Format& format) {
  static TempDir dir;
  static std::vector<std::pair<std::string, std::vector<Track>>> made;
  for (const auto& [name, tracks] : made)
    if (name == format.name) return tracks;
  std::vector<Track> tracks;
  for (std::size_t n = 0; n < std::size(TrackFrames); ++n) {
    const std::string stem = dir.file(std::string(format.name) + "-" + std::to_string(n + 1));
    Track track;
    track.source = WriteNoise(stem + ".source.wav", format.bits, unsigned(100 + n), TrackFrames[n]);
    track.path = stem + ".audio";  // no telling extension: the content decides
    format.encode(stem + ".source.wav", track.path);
    track.reference = format.reference(track.path);
    tracks.push_back(std::move(track));
  }
  made.emplace_back(format.name, std::move(tracks));
  return made.back().second;
}

// The frames a file of `frames` at `rate` plays as at 44100 Hz.
std::size_t OutputFrames(std::size_t frames, int rate) {
  return std::size_t((std::uint64_t(frames) * 44100 + std::uint64_t(rate) / 2) / std::uint64_t(rate));
}

class SndfileFormat : public testing::TestWithParam<Format> {};

// Each track decodes to the reference decoder's length to the frame (Opus:
// its pre-skip cut, its end at the last granule position), the lossless
// ones to the source's very samples, the lossy ones to what the reference
// decoder makes; the voice's length is that length at 44100 Hz.
TEST_P(SndfileFormat, DecodesAsItsReferenceDecoderDoes) {
  const Format& format = GetParam();
  for (const Track& track : Album(format)) {
    SCOPED_TRACE(track.path);
    const Pcm ours = OurDecoding(track.path);
    ASSERT_EQ(ours.rate, track.reference.rate);
    ASSERT_EQ(ours.channels, 2);
    EXPECT_EQ(ours.frames(), track.reference.frames());
    if (format.coding == Coding::Lossless) {
      EXPECT_TRUE(track.reference.samples == track.source.samples) << "the reference decoder is not exact";
      EXPECT_TRUE(ours.samples == track.source.samples)
          << "differs from the source at " << FirstDifference(ours.samples, track.source.samples, 2);
    } else {
      const std::size_t common = std::min(ours.samples.size(), track.reference.samples.size());
      EXPECT_GE(Correlation(ours.samples.data(), track.reference.samples.data(), common), 0.99);
      if (ours.rate == 44100) {
        EXPECT_EQ(ours.frames(), track.source.frames()) << "not gapless";
      }
    }
    auto voice = sndlib::StreamVoice::open(track.path);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->lengthBytes() / 4, OutputFrames(track.reference.frames(), track.reference.rate));
    EXPECT_EQ(VoiceRendering(track.path).size() / 2, voice->lengthBytes() / 4);
  }
}

// Seeks forward and back, to the first frames and near the end: a lossless
// file goes on with the source's samples from that very frame, a lossy one
// with what decoding from the start gives there. libsndfile's decoder is
// asked at the file's own rate; MPEG audio, which it leaves to libmpg123,
// through the stream voice.
TEST_P(SndfileFormat, SeeksLandOnTheFrame) {
  const Format& format = GetParam();
  const Track& track = Album(format).front();
  const auto source = sndlib::detail::SourceFile::open(track.path, nullptr);
  auto decoder = sndlib::detail::OpenWavDecoder(source);
  auto voice = decoder ? nullptr : sndlib::StreamVoice::open(track.path);
  ASSERT_TRUE(decoder || voice);
  // Moves to `frame` and reads up to `frames` frames from there.
  auto seekAndRead = [&](std::size_t frame, std::size_t frames) {
    std::vector<float> got;
    if (decoder) {
      if (!decoder->seek(frame)) return got;
      std::vector<float> block(sndlib::detail::DecodeBlockFrames * 2);
      while (got.size() < 2 * frames) {
        const std::size_t n = decoder->read(block.data(), std::min(frames - got.size() / 2, block.size() / 2));
        if (n == 0) break;
        got.insert(got.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * n));
      }
    } else {
      if (voice->seek({sndlib::Voice::SeekTarget::Kind::Frame, frame}) != frame) return got;
      Samples block(2 * frames);
      block.resize(2 * voice->render(block.data(), frames));
      for (std::int16_t sample : block) got.push_back(float(sample) / 32768.0f);
    }
    return got;
  };
  const Pcm whole = format.coding == Coding::Lossless ? track.source : OurDecoding(track.path);
  const std::size_t frames = whole.frames();
  for (const std::size_t target : {std::size_t(4097), std::size_t(1), std::size_t(20000), frames - 100,
                                   std::size_t(777), frames / 2, std::size_t(0)}) {
    SCOPED_TRACE("to frame " + std::to_string(target));
    const std::size_t want = std::min<std::size_t>(3000, frames - target);
    const std::vector<float> got = seekAndRead(target, want);
    ASSERT_EQ(got.size(), 2 * want);
    const std::vector<float> expected(whole.samples.begin() + std::ptrdiff_t(2 * target),
                                      whole.samples.begin() + std::ptrdiff_t(2 * (target + want)));
    if (format.coding == Coding::Lossless) {
      EXPECT_TRUE(got == expected) << "parts at " << FirstDifference(got, expected, 2);
    } else {
      EXPECT_GE(Correlation(got.data(), expected.data(), got.size()), 0.99);
    }
  }
}

// The three tracks queued behind each other on an output paced like a
// device: heard back to back, each whole, nothing between them.
TEST_P(SndfileFormat, TheAlbumPlaysGaplessThroughTheLayer) {
  const Format& format = GetParam();
  const std::vector<Track>& album = Album(format);
  Samples expected;
  for (const Track& track : album) {
    const Samples alone = VoiceRendering(track.path);
    if (format.coding == Coding::Lossless && format.bits == 16) {
      Samples source;
      for (float sample : track.source.samples) source.push_back(std::int16_t(std::lround(sample * 32768.0f)));
      EXPECT_TRUE(alone == source) << track.path << " parts from its source at " << FirstDifference(alone, source, 2);
    }
    expected.insert(expected.end(), alone.begin(), alone.end());
  }
  std::vector<std::string> paths;
  for (const auto& track : album) paths.push_back(track.path);
  const std::optional<Samples> played = fixtures::PlayBackToBack(paths);
  ASSERT_TRUE(played);
  const Samples& heard = *played;
  EXPECT_TRUE(heard == expected) << "heard and tracks part at " << FirstDifference(heard, expected, 2);
}

INSTANTIATE_TEST_SUITE_P(Files, SndfileFormat, ::testing::ValuesIn(Formats),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ damaged FLAC ---

// What is written to stderr while `run` runs.
std::string StderrOf(const TempDir& dir, const std::function<void()>& run) {
  const std::string caught = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int into = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(into, STDERR_FILENO);
  ::close(into);
  run();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return fixtures::ReadText(caught);
}

// A FLAC file cut short or with garbage inside is refused or plays what it
// can and ends, its output never longer than announced, quietly.
TEST(DamagedFlac, PlaysWhatItCanAndEndsQuietly) {
  TempDir dir;
  WriteNoise(dir.file("source.wav"), 16, 7, 60013);
  RunTool("flac", {"--silent", "-f", "-o", dir.file("whole.flac"), dir.file("source.wav")});
  const Bytes whole = fixtures::readFile(dir.file("whole.flac"));
  const Bytes junk = fixtures::randomBytes(3000, 11);
  auto withJunkAt = [&](std::size_t at) {
    Bytes damaged = whole;
    std::copy(junk.begin(), junk.end(), damaged.begin() + std::ptrdiff_t(at));
    return damaged;
  };
  struct Row {
    const char* name;
    Bytes bytes;
    std::size_t playsAtLeast;  // frames before the damage; 0: may be refused
  };
  const Row rows[] = {
      {"cut_in_the_middle", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)), 10000},
      {"cut_inside_the_stream_info", Bytes(whole.begin(), whole.begin() + 20), 0},
      {"garbage_in_the_middle", withJunkAt(whole.size() / 2), 10000},
      {"garbage_over_the_metadata", withJunkAt(4), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir.write(std::string(row.name) + ".flac", row.bytes);
    std::size_t frames = 0, length = 0;
    const std::string written = StderrOf(dir, [&] {
      auto voice = sndlib::StreamVoice::open(path);
      if (!voice) return;
      length = voice->lengthBytes() / 4;
      std::int16_t block[2 * 1000];
      while (const std::size_t got = voice->render(block, 1000)) {
        frames += got;
        if (frames > length) break;
      }
    });
    EXPECT_LE(frames, length);
    EXPECT_GE(frames, row.playsAtLeast);
    EXPECT_EQ(written, "");
  }
}

}  // namespace
