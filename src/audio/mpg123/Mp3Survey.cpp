#include "Mp3Survey.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "Mpg123Reader.h"

namespace sndlib::detail {
namespace {

// mpg123_framelength gives the frame count of the Info frame when there is
// one, and otherwise an estimate from the file size. Told of an absurd file
// size, the estimate grows absurd with it (far beyond 2^32 frames), while an
// Info frame's count, a 32-bit field, stays what it is.
constexpr off_t AbsurdFileSize = off_t{1} << 60;
constexpr off_t MostCountedFrames = std::numeric_limits<std::uint32_t>::max();

// The trimming that libmpg123 takes from the Info frame when it reads the
// first frame. An Info frame with a frame count makes libmpg123 cut the
// decoder's own delay (529 samples for Layer III) at the start; its LAME
// part adds the encoder's delay at the start and its padding at the end,
// both shifted by the decoder's delay. Without a frame count nothing is cut.
struct FirstFrame {
  bool found = false;  // libmpg123 found a frame at all
  std::optional<GaplessTrim> trim;
};

FirstFrame ReadFirstFrame(const std::shared_ptr<SourceFile>& file) {
  Mpg123Reader reader(file, Gapless::On, OutputSamples::Float);
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (!reader.open() || mpg123_getformat(reader.get(), &rate, &channels, &encoding) != MPG123_OK) return {};
  FirstFrame result;
  result.found = true;
  mpg123_handle* mh = reader.get();
  if (!reader.gapless()) return result;

  long delay = -1;
  long padding = -1;
  long decoderDelay = -1;
  double unused = 0.0;
  mpg123_getstate(mh, MPG123_ENC_DELAY, &delay, &unused);
  mpg123_getstate(mh, MPG123_ENC_PADDING, &padding, &unused);
  mpg123_getstate(mh, MPG123_DEC_DELAY, &decoderDelay, &unused);
  const int samplesPerFrame = mpg123_spf(mh);
  if (mpg123_set_filesize(mh, AbsurdFileSize) != MPG123_OK) return result;
  const off_t counted = mpg123_framelength(mh);
  if (counted <= 0 || counted > MostCountedFrames || decoderDelay < 0 || samplesPerFrame <= 0) return result;

  const bool lameTag = delay >= 0 && padding >= 0;
  const auto countedSamples = static_cast<std::int64_t>(counted) * samplesPerFrame;
  const std::int64_t end = countedSamples - (lameTag ? padding : 0) + decoderDelay;
  GaplessTrim trim;
  trim.countedSamples = static_cast<std::uint64_t>(countedSamples);
  trim.begin = static_cast<std::uint64_t>((lameTag ? delay : 0) + decoderDelay);
  trim.end = static_cast<std::uint64_t>(std::max<std::int64_t>(end, 0));
  result.trim = trim;
  return result;
}

// Tells MPEG audio from other files in which libmpg123 finds frames. In
// sample data, machine code or any binary, four bytes now and then look like
// a frame header, and often enough another one stands where that "frame"
// would end, so libmpg123 decodes a few frames of noise from it. MPEG audio
// is made of frames: they follow one another, each where the one before
// ends, with the same version, layer, rate and channel count, and they make
// up the file apart from its tags. A file passes when at most one frame in
// eight does not follow on from the one before, and the frames make up at
// least half of the bytes from the first frame to the end of the file, or,
// when there are enough of them to be no chance (LeastFramesBeforeTags), to
// the end of the last frame: what follows the frames then does not count
// (a big tag, an APEv2 tag with a picture, say; libmpg123 looks for a next
// frame only so far, so frames found by chance in it lie close to the real
// ones).
//
// Free-format frames (no bit rate in the header) take their size from the
// distance to the next header, so they follow one another and fill the file
// whatever it holds; libmpg123 decodes real ones (encoders write them above
// 320 kbit/s, or when told to), and they count as a stream when there are
// at least eight of them, all of one size (give or take the padding byte)
// and with nothing between them.
constexpr std::uint64_t MostBreaksPer = 8;
constexpr std::uint64_t LeastFreeFormatFrames = 8;
constexpr std::uint64_t LeastFramesBeforeTags = 16;

// The samples of all the frames when they form a stream, nothing when not.
// The same walk over the headers that tells it counts them, so a file
// without an Info frame is read through once.
std::optional<std::uint64_t> StreamSamples(const std::shared_ptr<SourceFile>& file) {
  Mpg123Reader reader(file, Gapless::Off, OutputSamples::Float);
  if (!reader.open()) return std::nullopt;
  mpg123_handle* mh = reader.get();
  std::uint64_t samples = 0;
  std::uint64_t frames = 0;
  std::uint64_t breaks = 0;
  std::uint64_t frameBytes = 0;
  std::uint64_t freeFormatFrames = 0;
  bool freeFormatSizesAgree = true;
  off_t first = 0;
  off_t expected = 0;  // where the next frame follows on: the end of the last one
  mpg123_frameinfo2 previous{};
  for (;;) {
    // Parses the next frame header without decoding the frame.
    const int result = mpg123_framebyframe_next(mh);
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
    mpg123_frameinfo2 info{};
    if (mpg123_info2(mh, &info) != MPG123_OK || info.framesize <= 0) break;
    const off_t position = mpg123_framepos(mh);
    if (frames == 0) {
      first = position;
    } else {
      const bool followsOn = position == expected && info.version == previous.version &&
                             info.layer == previous.layer && info.rate == previous.rate &&
                             (info.mode == MPG123_M_MONO) == (previous.mode == MPG123_M_MONO);
      if (!followsOn) ++breaks;
    }
    if (info.bitrate == 0) {
      if (freeFormatFrames > 0 && std::abs(info.framesize - previous.framesize) > 1) freeFormatSizesAgree = false;
      ++freeFormatFrames;
    }
    ++frames;
    samples += static_cast<std::uint64_t>(std::max(mpg123_spf(mh), 0));
    frameBytes += static_cast<std::uint64_t>(info.framesize);
    expected = position + info.framesize;
    previous = info;
  }
  if (frames == 0 || breaks * MostBreaksPer > frames) return std::nullopt;
  const off_t counted = frames >= LeastFramesBeforeTags ? expected : file->size();
  if (2 * frameBytes < static_cast<std::uint64_t>(counted - first)) return std::nullopt;
  const bool freeFormatStream =
      freeFormatFrames == frames && frames >= LeastFreeFormatFrames && breaks == 0 && freeFormatSizesAgree;
  if (freeFormatFrames > 0 && !freeFormatStream) return std::nullopt;
  return samples;
}

// All samples of all frames, as decoding without trimming delivers them:
// mpg123_scan reads every frame header (the same parser that decoding uses
// finds the same frames) and counts their samples.
std::uint64_t DecodedSamples(const std::shared_ptr<SourceFile>& file) {
  Mpg123Reader reader(file, Gapless::Off, OutputSamples::Float);
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (!reader.open() || mpg123_getformat(reader.get(), &rate, &channels, &encoding) != MPG123_OK ||
      mpg123_scan(reader.get()) != MPG123_OK)
    return 0;
  const off_t samples = mpg123_length(reader.get());
  return samples > 0 ? static_cast<std::uint64_t>(samples) : 0;
}

}  // namespace

std::uint64_t GaplessSamples(const GaplessTrim& trim, std::uint64_t decodedSamples) {
  const std::uint64_t headEnd = std::min({trim.end, trim.countedSamples, decodedSamples});
  const std::uint64_t head = headEnd > trim.begin ? headEnd - trim.begin : 0;
  const std::uint64_t tailStart = std::max(trim.countedSamples, trim.begin);
  const std::uint64_t tail = decodedSamples > tailStart ? decodedSamples - tailStart : 0;
  return head + tail;
}

Mp3Survey SurveyMp3(const std::shared_ptr<SourceFile>& file) {
  const FirstFrame first = ReadFirstFrame(file);
  if (!first.found) return {};
  // An Info frame is written by an encoder, never found by chance: a file
  // that starts with one needs no further look at its frames.
  if (first.trim) return {true, GaplessSamples(*first.trim, DecodedSamples(file))};
  const std::optional<std::uint64_t> samples = StreamSamples(file);
  if (!samples) return {};
  return {true, *samples};
}

}  // namespace sndlib::detail
