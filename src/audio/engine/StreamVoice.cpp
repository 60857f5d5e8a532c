#include "StreamVoice.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "ModuleLoader.h"
#include "SourceFile.h"
#include "StreamDecoder.h"

namespace sndlib {
namespace {

using detail::DecodeBlockFrames;
using detail::StreamDecoder;

// An ID3v2 tag or an MPEG audio frame header (eleven sync bits) at the start.
bool StartsAsMpeg(detail::SourceFile& file) {
  unsigned char head[3] = {};
  if (file.readAt(head, sizeof head, 0) != std::ptrdiff_t(sizeof head)) return false;
  return (head[0] == 'I' && head[1] == 'D' && head[2] == '3') || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
}

// The file as a stream of the decoder family's module; nullptr when the
// family does not read it, or when its module does not load (the first such
// failure is kept in `unloaded`).
std::unique_ptr<StreamDecoder> OpenWith(detail::AudioModule family, const std::shared_ptr<detail::SourceFile>& file,
                                        const char*& unloaded) {
  const detail::ModuleTable* module = detail::LoadAudioModule(family, unloaded ? nullptr : &unloaded);
  return module && module->openStream ? module->openStream(file) : nullptr;
}

bool IsTrackerModule(const std::shared_ptr<detail::SourceFile>& file, const char*& unloaded) {
  const detail::ModuleTable* module =
      detail::LoadAudioModule(detail::AudioModule::Openmpt, unloaded ? nullptr : &unloaded);
  return module && module->isModule && module->isModule(file);
}

// Rates outside this range are refused rather than resampled.
constexpr int MinimumRate = 1000;
constexpr int MaximumRate = 768000;
// Frames of output made at a time (by the resampler, or taken as decoded).
constexpr std::size_t OutputBlockFrames = 4096;
// A complete file falls short of its computed length by a few frames at
// most (the resampler's rounding); one that ends a quarter of a second or
// more before it is damaged, and ends there instead of being padded.
constexpr std::uint64_t MaximumPaddingFrames = OutputRate / 4;

// The output length, rounded to the nearest frame, is what the voice
// delivers for a complete file.
std::uint64_t OutputFrames(const StreamDecoder& decoder) {
  const auto rate = static_cast<std::uint64_t>(decoder.rate());
  return (decoder.frames() * OutputRate + rate / 2) / rate;
}

struct SoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using SoxrPtr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

// Samples that are no numbers (a float WAV may hold any bit pattern) would
// spread through the resampler's filter: they become silence.
void ReplaceNonFinite(float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

std::int16_t ToInt16(float sample) {
  // 1.0 is 32768, so 16-bit input read as float comes back unchanged. Written
  // without branches or library calls, so the loops below vectorise.
  float scaled = sample * 32768.0f;
  scaled = (sample - sample) == 0.0f ? scaled : 0.0f;  // NaN and infinities become silence
  scaled = scaled > 32767.0f ? 32767.0f : scaled;
  scaled = scaled < -32768.0f ? -32768.0f : scaled;
  return static_cast<std::int16_t>(static_cast<int>(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
}

// One or two channels of float to the output's two of int16.
void ToOutput(const float* in, std::size_t frames, int channels, std::int16_t* out) {
  if (channels == 1) {
    for (std::size_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = ToInt16(in[i]);
  } else {
    for (std::size_t i = 0; i < 2 * frames; ++i) out[i] = ToInt16(in[i]);
  }
}

}  // namespace

struct StreamVoice::Impl {
  // Decoding: reading the file. Flushing: the file has ended, the resampler
  // gives what it holds. Padding: silence up to the promised length.
  enum class Stage { Decoding, Flushing, Padding, Ended };

  std::unique_ptr<StreamDecoder> decoder;
  SoxrPtr resampler;  // none for 44100 Hz files
  int channels = 0;
  std::uint64_t lengthFrames = 0;
  std::uint64_t delivered = 0;
  Stage stage = Stage::Decoding;
  bool decodeFailed = false;

  std::vector<float> input;  // decoded, at the file's rate
  std::size_t inputUsed = 0;
  std::size_t inputLength = 0;
  std::vector<float> resampled;
  std::vector<std::int16_t> pending;  // output format, not yet delivered
  std::size_t pendingUsed = 0;
  std::size_t pendingLength = 0;

  // Makes the next piece of output into `pending` (which is empty); false
  // when nothing more will come.
  bool refill();
  // All input has been read (and resampled); what follows is padding or
  // nothing.
  void finishInput(bool failed);
  std::size_t decodeDirect(std::size_t limit);
  std::size_t resample(std::size_t limit);
};

bool StreamVoice::Impl::refill() {
  pendingUsed = pendingLength = 0;
  const std::size_t limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(lengthFrames - delivered, OutputBlockFrames));
  if (limit == 0) stage = Stage::Ended;
  switch (stage) {
    case Stage::Decoding:
    case Stage::Flushing:
      pendingLength = resampler ? resample(limit) : decodeDirect(limit);
      break;
    case Stage::Padding:
      std::fill_n(pending.begin(), 2 * limit, std::int16_t{0});
      pendingLength = limit;
      break;
    case Stage::Ended:
      return false;
  }
  return true;
}

void StreamVoice::Impl::finishInput(bool failed) {
  const bool complete = !failed && lengthFrames - delivered < MaximumPaddingFrames;
  stage = complete ? Stage::Padding : Stage::Ended;
}

std::size_t StreamVoice::Impl::decodeDirect(std::size_t limit) {
  std::size_t got = 0;
  if (decoder->exactInt16()) {
    // 16-bit samples go straight into the output; a mono frame is read into
    // the second half of its output place and doubled from there.
    if (channels == 2) {
      got = decoder->readInt16(pending.data(), limit);
    } else {
      got = decoder->readInt16(pending.data() + limit, limit);
      for (std::size_t i = 0; i < got; ++i) pending[2 * i] = pending[2 * i + 1] = pending[limit + i];
    }
  } else {
    got = decoder->read(input.data(), limit);
    ToOutput(input.data(), got, channels, pending.data());
  }
  if (got == 0) finishInput(decoder->failed());
  return got;
}

std::size_t StreamVoice::Impl::resample(std::size_t limit) {
  const auto width = static_cast<std::size_t>(channels);
  if (stage == Stage::Decoding && inputUsed == inputLength) {
    inputUsed = 0;
    inputLength = decoder->read(input.data(), DecodeBlockFrames);
    ReplaceNonFinite(input.data(), inputLength * width);
    if (inputLength == 0) {
      decodeFailed = decoder->failed();
      stage = Stage::Flushing;
    }
  }
  std::size_t used = 0;
  std::size_t made = 0;
  // No input (a null pointer) tells soxr that the input has ended.
  const float* in = stage == Stage::Decoding ? input.data() + inputUsed * width : nullptr;
  const std::size_t available = stage == Stage::Decoding ? inputLength - inputUsed : 0;
  // The room offered is always a whole block, so that soxr can make
  // progress; near the end, what goes beyond the length is dropped.
  if (soxr_process(resampler.get(), in, available, &used, resampled.data(), OutputBlockFrames, &made) != nullptr) {
    stage = Stage::Ended;
    return 0;
  }
  // soxr always takes input or gives output while it has room for both;
  // were it to do neither, the voice would stall, so it ends instead.
  if (used == 0 && made == 0 && available > 0) stage = Stage::Ended;
  inputUsed += used;
  if (stage == Stage::Flushing && made == 0) finishInput(decodeFailed);
  made = std::min(made, limit);
  ToOutput(resampled.data(), made, channels, pending.data());
  return made;
}

StreamVoice::StreamVoice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StreamVoice::~StreamVoice() = default;

namespace {

// The decoder that plays `file`, with its rate and frames checked, or
// nullptr (`error`, when given, then tells why).
std::unique_ptr<StreamDecoder> OpenDecoder(const std::shared_ptr<detail::SourceFile>& file, OpenError* error,
                                           StreamVoice::StreamDecoders first) {
  using StreamDecoders = StreamVoice::StreamDecoders;
  // libsndfile first (it knows WAV by its header); what it does not take,
  // or takes as MPEG audio, goes to libmpg123. A file that starts as MPEG
  // audio goes there at once: libsndfile would only take it as MPEG after
  // decoding a piece of it with a libmpg123 of its own, which writes its
  // warnings about the file to stderr.
  // Each decoder family is a module of its own, loaded when it is first
  // tried; a file none reads while a module did not load is told as that.
  // Tracker modules hold sample data in which libmpg123 may find frames:
  // one that libopenmpt recognises by its header is no MP3, whatever its
  // name. One that starts as MPEG audio is not asked about, so that playing
  // MP3 files needs no module library. A file whose name says FFmpeg's goes
  // there first, and the others are not asked (libmpg123 would read through
  // it in search of frames); the other way round FFmpeg comes last.
  const char* unloaded = nullptr;
  const bool mpeg = StartsAsMpeg(*file);
  std::unique_ptr<StreamDecoder> decoder;
  if (first == StreamDecoders::Ffmpeg) decoder = OpenWith(detail::AudioModule::Ffmpeg, file, unloaded);
  if (!decoder && !mpeg && first != StreamDecoders::Mpeg)
    decoder = OpenWith(detail::AudioModule::Sndfile, file, unloaded);
  if (!decoder && (mpeg || !IsTrackerModule(file, unloaded)))
    decoder = OpenWith(detail::AudioModule::Mpg123, file, unloaded);
  if (!decoder && !mpeg && first == StreamDecoders::Mpeg)
    decoder = OpenWith(detail::AudioModule::Sndfile, file, unloaded);
  if (!decoder && first != StreamDecoders::Ffmpeg) decoder = OpenWith(detail::AudioModule::Ffmpeg, file, unloaded);
  if (!decoder) {
    detail::ReportContent(*file, error);
    if (error && error->failure == OpenFailure::Format && unloaded)
      *error = OpenError{OpenFailure::NoDecoder, 0, unloaded};
    return nullptr;
  }

  const int rate = decoder->rate();
  const std::uint64_t frames = decoder->frames();
  if (rate < MinimumRate || rate > MaximumRate || frames == 0 ||
      frames > (std::numeric_limits<std::uint64_t>::max() - MaximumRate) / OutputRate ||
      OutputFrames(*decoder) == 0) {
    detail::ReportContent(*file, error);
    return nullptr;
  }
  return decoder;
}

}  // namespace

std::optional<std::uint64_t> StreamVoice::playedFrames(const std::string& path, StreamDecoders first) {
  const std::shared_ptr<detail::SourceFile> file = detail::SourceFile::open(path, nullptr);
  if (!file) return std::nullopt;
  const std::unique_ptr<StreamDecoder> decoder = OpenDecoder(file, nullptr, first);
  if (!decoder) return std::nullopt;
  return OutputFrames(*decoder);
}

std::unique_ptr<StreamVoice> StreamVoice::open(const std::string& path, OpenError* error, StreamDecoders first) {
  const std::shared_ptr<detail::SourceFile> file = detail::SourceFile::open(path, error);
  if (!file) return nullptr;
  std::unique_ptr<StreamDecoder> decoder = OpenDecoder(file, error, first);
  if (!decoder) return nullptr;
  const int rate = decoder->rate();

  auto impl = std::make_unique<Impl>();
  impl->channels = decoder->channels();
  impl->lengthFrames = OutputFrames(*decoder);
  if (rate != OutputRate) {
    soxr_error_t soxrError = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    impl->resampler.reset(
        soxr_create(rate, OutputRate, static_cast<unsigned>(impl->channels), &soxrError, &io, &quality, &runtime));
    if (!impl->resampler || soxrError != nullptr) {
      detail::ReportContent(*file, error);
      return nullptr;
    }
    impl->resampled.resize(OutputBlockFrames * static_cast<std::size_t>(impl->channels));
  }
  impl->input.resize(DecodeBlockFrames * static_cast<std::size_t>(impl->channels));
  impl->pending.resize(std::max(DecodeBlockFrames, OutputBlockFrames) * OutputChannels);
  impl->decoder = std::move(decoder);
  return std::unique_ptr<StreamVoice>(new StreamVoice(std::move(impl)));
}

std::optional<std::uint64_t> StreamVoice::seek(const SeekTarget& target) {
  if (target.kind != SeekTarget::Kind::Frame) return std::nullopt;
  Impl& s = *impl_;
  const std::uint64_t frame = std::min(target.value, s.lengthFrames);
  const auto rate = static_cast<std::uint64_t>(s.decoder->rate());
  // The file's frame that is heard at the output's: the same one, or the
  // nearest at the file's own rate when it is resampled.
  const std::uint64_t source = s.resampler ? (frame * rate + OutputRate / 2) / OutputRate : frame;
  if (frame == s.lengthFrames) {
    s.stage = Impl::Stage::Ended;
  } else if (source >= s.decoder->frames()) {
    s.stage = Impl::Stage::Padding;  // the few frames the resampler's rounding adds
  } else {
    if (!s.decoder->seek(source)) return std::nullopt;
    if (s.resampler && soxr_clear(s.resampler.get()) != nullptr) return std::nullopt;
    s.stage = Impl::Stage::Decoding;
  }
  s.decodeFailed = false;
  s.inputUsed = s.inputLength = 0;
  s.pendingUsed = s.pendingLength = 0;
  s.delivered = frame;
  return frame;
}

std::uint64_t StreamVoice::lengthBytes() const { return impl_->lengthFrames * BytesPerFrame; }

std::uint64_t StreamVoice::position() const { return impl_->delivered * BytesPerFrame; }

std::size_t StreamVoice::render(std::int16_t* out, std::size_t frames) {
  Impl& s = *impl_;
  std::size_t written = 0;
  while (written < frames) {
    if (s.pendingUsed == s.pendingLength) {
      if (!s.refill()) break;
      continue;
    }
    const std::size_t count = std::min(frames - written, s.pendingLength - s.pendingUsed);
    std::memcpy(out + OutputChannels * written, s.pending.data() + OutputChannels * s.pendingUsed,
                count * BytesPerFrame);
    s.pendingUsed += count;
    written += count;
    s.delivered += count;
  }
  return written;
}

}  // namespace sndlib
