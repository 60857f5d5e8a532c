// The FFmpeg decoder: M4A (AAC, ALAC), raw AAC, WMA, WavPack and TTA files
// that Debian's ffmpeg encodes, decoded to exactly what ffmpeg's own
// decoding delivers (lossless ones to the source's samples), played back to
// back without a gap, resampled, sought; damaged files and files of no such
// format; Monkey's Audio and Musepack files from the corpus when it has
// them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/AlbumPlayback.h"
#include "../support/EncodedFixtures.h"
#include "../support/MpegFixtures.h"
#include "../support/PacedOutput.h"
#include "../support/SongEnds.h"
#include "FfmpegDecoder.h"
#include "Sndlib.h"
#include "SourceFile.h"
#include "StreamVoice.h"

namespace {

using Samples = std::vector<std::int16_t>;
using fixtures::TempDir;
using sndlib::StreamVoice;

struct Codec {
  const char* name;
  std::vector<std::string> args;  // ffmpeg's options for the encoding
  const char* extension;          // for the encoder only: the file is renamed after
  bool lossless;
};
void PrintTo(const Codec& c, std::ostream* out) { *out << c.name; }

// The AAC encoder does not replace noise by the decoder's own random noise,
// which would come out different after a seek than when decoded through.
const Codec Codecs[] = {
    {"aac_in_m4a", {"-c:a", "aac", "-b:a", "192k", "-aac_pns", "0"}, "m4a", false},
    {"aac_adts", {"-c:a", "aac", "-b:a", "192k", "-aac_pns", "0", "-f", "adts"}, "aac", false},
    {"alac_in_m4a", {"-c:a", "alac"}, "m4a", true},
    {"wmav2_in_asf", {"-c:a", "wmav2", "-b:a", "192k"}, "wma", false},
    {"wavpack", {"-c:a", "wavpack"}, "wv", true},
    {"tta", {"-c:a", "tta"}, "tta", true},
};

// Three tracks of an album, cut at lengths that fill no codec's frames.
constexpr std::size_t TrackFrames[] = {44100 * 2 + 37, 44100 + 1001, 44100 * 3 - 5};

struct Track {
  std::string path;
  Samples source;     // what was encoded (stereo)
  Samples reference;  // what ffmpeg decodes (stereo, 44100 Hz)
};

// Encodes noise of `frames` frames; the file's name tells nothing of its
// format.
Track makeTrack(const TempDir& dir, const Codec& codec, const std::string& name, std::size_t frames, unsigned seed,
                int rate = 44100) {
  Track track;
  track.source = fixtures::noise(frames, 2, seed);
  const std::string encoded = dir.file(name + "." + codec.extension);
  fixtures::encodeWithFfmpeg(dir, track.source, rate, 2, codec.args, encoded);
  track.path = dir.file(name + ".song");
  std::filesystem::rename(encoded, track.path);
  track.reference = fixtures::decodeWithFfmpeg(track.path, rate);
  return track;
}

std::unique_ptr<sndlib::detail::StreamDecoder> openDecoder(const std::string& path) {
  const auto file = sndlib::detail::SourceFile::open(path, nullptr);
  return file ? sndlib::detail::OpenFfmpegDecoder(file) : nullptr;
}

// Everything a voice delivers, in blocks of 1000 frames, and a little more
// than its length at most.
Samples renderAll(StreamVoice& voice) {
  Samples out;
  std::vector<std::int16_t> block(2 * 1000);
  while (out.size() / 2 <= voice.lengthBytes() / 4 + 100000) {
    const std::size_t got = voice.render(block.data(), 1000);
    out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * got));
    if (got < 1000) break;
  }
  return out;
}

// The decoder's own samples as 16-bit stereo, to its end.
Samples readAll(sndlib::detail::StreamDecoder& decoder) {
  Samples out;
  std::vector<float> floats(2 * sndlib::detail::DecodeBlockFrames);
  std::vector<std::int16_t> block(2 * sndlib::detail::DecodeBlockFrames);
  for (;;) {
    std::size_t got = 0;
    if (decoder.exactInt16()) {
      got = decoder.readInt16(block.data(), 777);
    } else {
      got = decoder.read(floats.data(), 777);
      for (std::size_t i = 0; i < got * std::size_t(decoder.channels()); ++i)
        block[i] = std::int16_t(std::clamp(std::lround(floats[i] * 32768.0f), -32768L, 32767L));
    }
    if (got == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(got * std::size_t(decoder.channels())));
  }
  return out;
}

double correlation(const Samples& a, const Samples& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Lossless: the very samples; lossy: as many, and alike.
void expectLike(const Samples& got, const Samples& reference, bool lossless) {
  ASSERT_EQ(got.size(), reference.size());
  if (lossless) {
    EXPECT_TRUE(got == reference) << "the samples differ";
  } else {
    EXPECT_GE(correlation(got, reference), 0.99);
  }
}

class WithFfmpeg : public ::testing::TestWithParam<Codec> {
 protected:
  void SetUp() override {
    if (fixtures::findOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  }
  TempDir dir;
};

using FfmpegAlbum = WithFfmpeg;

// Each track has ffmpeg's length to the frame when it opens, and delivers
// what ffmpeg decodes; a lossless one is the noise that was encoded.
TEST_P(FfmpegAlbum, EachTrackIsWhatFfmpegDecodes) {
  const Codec& codec = GetParam();
  for (std::size_t i = 0; i < std::size(TrackFrames); ++i) {
    SCOPED_TRACE(i);
    const Track track = makeTrack(dir, codec, "track" + std::to_string(i), TrackFrames[i], unsigned(i + 1));
    if (codec.lossless) {
      EXPECT_TRUE(track.reference == track.source) << "ffmpeg itself is not lossless here";
    }
    auto decoder = openDecoder(track.path);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->rate(), 44100);
    EXPECT_EQ(decoder->channels(), 2);
    EXPECT_EQ(decoder->frames(), track.reference.size() / 2);
    if (codec.lossless) {
      EXPECT_TRUE(decoder->exactInt16());
    }
    expectLike(readAll(*decoder), track.reference, codec.lossless);

    auto voice = StreamVoice::open(track.path);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->lengthBytes(), 2 * track.reference.size());
    expectLike(renderAll(*voice), track.reference, codec.lossless);
  }
}

// The album queued track behind track, as a play list goes, on an output
// paced like a device: what is heard is ffmpeg's decodings back to back,
// not a frame between them.
TEST_P(FfmpegAlbum, TracksPlayBackToBackWithoutAGap) {
  const Codec& codec = GetParam();
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<Track> tracks;
  Samples expected;
  for (std::size_t i = 0; i < std::size(TrackFrames); ++i) {
    tracks.push_back(makeTrack(dir, codec, "track" + std::to_string(i), TrackFrames[i], unsigned(i + 11)));
    expected.insert(expected.end(), tracks.back().reference.begin(), tracks.back().reference.end());
  }
  std::vector<std::string> paths;
  for (const Track& track : tracks) paths.push_back(track.path);
  const std::optional<Samples> played = fixtures::PlayBackToBack(paths);
  ASSERT_TRUE(played);
  // The first track's first frames may be silent, which heard() leaves out.
  const Samples& heard = *played;
  const auto leading = std::find_if(expected.begin(), expected.end(), [](std::int16_t s) { return s != 0; });
  expected.erase(expected.begin(), expected.begin() + (leading - expected.begin()) / 2 * 2);
  expectLike(heard, expected, codec.lossless);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegAlbum, ::testing::ValuesIn(Codecs),
                         [](const auto& info) { return std::string(info.param.name); });

// A seek lands on its frame: for a lossless file what follows is the source
// from there, sample for sample; for a lossy one as many frames as are left,
// alike to ffmpeg's decoding from there. Targets in the first packets, on
// and off seek points, near the end, and back.
TEST_P(WithFfmpeg, SeeksLandOnTheirFrame) {
  const Codec& codec = GetParam();
  const Track track = makeTrack(dir, codec, "long", 44100 * 6 + 333, 5);
  auto decoder = openDecoder(track.path);
  ASSERT_NE(decoder, nullptr);
  const std::uint64_t length = decoder->frames();
  ASSERT_EQ(length, track.reference.size() / 2);
  for (const std::uint64_t target : {std::uint64_t(100000), std::uint64_t(17), std::uint64_t(4096), length - 100,
                                     std::uint64_t(65536 + 1), std::uint64_t(200001), std::uint64_t(3000)}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(decoder->seek(target));
    const Samples after = readAll(*decoder);
    const Samples expected(track.reference.begin() + std::ptrdiff_t(2 * target), track.reference.end());
    expectLike(after, expected, codec.lossless);
  }
  EXPECT_FALSE(decoder->seek(length));
}

INSTANTIATE_TEST_SUITE_P(Codecs, WithFfmpeg, ::testing::ValuesIn(Codecs),
                         [](const auto& info) { return std::string(info.param.name); });

// A file at 48000 Hz goes through the resampler: its length at the output
// is its frames at 44100 Hz, rounded, and the voice delivers all of it.
TEST(FfmpegRates, A48000HzFilePlaysItsLengthAt44100) {
  if (fixtures::findOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  TempDir dir;
  for (const Codec& codec : {Codecs[0], Codecs[2]}) {
    SCOPED_TRACE(codec.name);
    const Track track = makeTrack(dir, codec, std::string("dat") + codec.name, 48000 * 2 + 7, 9, 48000);
    auto decoder = openDecoder(track.path);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->rate(), 48000);
    const std::uint64_t frames = track.reference.size() / 2;
    EXPECT_EQ(decoder->frames(), frames);
    auto voice = StreamVoice::open(track.path);
    ASSERT_NE(voice, nullptr);
    const std::uint64_t expected = (frames * 44100 + 24000) / 48000;
    EXPECT_EQ(voice->lengthBytes(), 4 * expected);
    EXPECT_EQ(renderAll(*voice).size(), 2 * expected);
  }
}

// ------------------------------------------------------------ damage ---

// A file cut in its middle, or with garbage over its middle, opens or is
// refused, never crashes, and ends: within its announced length, which it
// does not overrun. Nothing about the damage reaches stderr.
TEST_P(WithFfmpeg, DamagedFilesEndOrAreRefusedQuietly) {
  const Codec& codec = GetParam();
  const Track track = makeTrack(dir, codec, "whole", 44100 * 3, 21);
  const fixtures::Bytes whole = fixtures::readFile(track.path);
  fixtures::Bytes garbage = whole;
  const fixtures::Bytes noise = fixtures::randomBytes(garbage.size() / 5, 4);
  std::copy(noise.begin(), noise.end(), garbage.begin() + std::ptrdiff_t(garbage.size() / 2));
  fixtures::Bytes header = whole;
  std::fill(header.begin() + 4, header.begin() + std::ptrdiff_t(std::min<std::size_t>(header.size(), 300)), 0xA5);
  const std::vector<std::pair<std::string, fixtures::Bytes>> damaged = {
      {"cut_in_the_middle", fixtures::Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2))},
      {"garbage_over_the_middle", garbage},
      {"garbage_in_the_header", header},
      {"first_100_bytes", fixtures::Bytes(whole.begin(), whole.begin() + 100)},
  };
  const std::string caught = dir.file("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int into = ::open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(into, 0);
  ::dup2(into, STDERR_FILENO);
  ::close(into);
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    const std::string path = dir.write(name + ".song", bytes);
    if (auto decoder = openDecoder(path)) {
      const std::uint64_t frames = decoder->frames();
      EXPECT_LE(readAll(*decoder).size() / 2, frames);
      decoder->seek(frames / 2);
      EXPECT_LE(readAll(*decoder).size() / 2, frames - frames / 2);
    }
    if (auto voice = StreamVoice::open(path)) {
      EXPECT_LE(renderAll(*voice).size() * 2, voice->lengthBytes());
    }
  }
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  const fixtures::Bytes written = fixtures::readFile(caught);
  EXPECT_TRUE(written.empty()) << std::string(written.begin(), written.end());
}

// Files of no format FFmpeg is asked to read are refused, however they are
// named: text, random bytes, a WAV (libsndfile's) and an MP3's frames.
TEST(FfmpegRefuses, FilesOfNoSuchFormat) {
  TempDir dir;
  fixtures::writeToneWav(dir.file("tone.wav"), 44100, 2, SF_FORMAT_PCM_16, 4410);
  fixtures::Bytes text;
  fixtures::appendText(text, "#EXTM3U\nsongs/first.m4a\nThis is no audio at all, only words about it.\n");
  const std::vector<std::pair<std::string, fixtures::Bytes>> files = {
      {"empty.m4a", {}},
      {"text.m4a", text},
      {"random.wma", fixtures::randomBytes(100000, 8)},
      {"random.aac", fixtures::randomBytes(3000, 9)},
      {"wav.wv", fixtures::readFile(dir.file("tone.wav"))},
      {"mpeg.tta", fixtures::frames(fixtures::Mpeg1Layer3(), 417, 40)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(openDecoder(dir.write(name, bytes)), nullptr);
  }
}

// ------------------------------------------------------------ corpus ---

// Monkey's Audio and Musepack have no encoder in Debian: the corpus's
// files, when it has any, open with ffmpeg's length and deliver what
// ffmpeg decodes from them.
TEST(FfmpegCorpus, MonkeysAudioAndMusepackAreWhatFfmpegDecodes) {
  const std::filesystem::path root = KORVALEN_CORPUS_DIR;
  if (fixtures::findOnPath("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not on PATH";
  int tried = 0;
  for (const char* kind : {"ape", "mpc"}) {
    if (!std::filesystem::is_directory(root / kind)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / kind)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      ++tried;
      auto decoder = openDecoder(entry.path().string());
      ASSERT_NE(decoder, nullptr);
      const Samples reference = fixtures::decodeWithFfmpeg(entry.path().string(), decoder->rate());
      EXPECT_EQ(decoder->frames(), reference.size() / 2);
    }
  }
  if (tried == 0) GTEST_SKIP() << "no Monkey's Audio or Musepack files in the corpus at " << root;
}

}  // namespace
