#include "Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <vector>

#include "Mp3Survey.h"
#include "Mpg123Reader.h"

namespace sndlib::detail {
namespace {

class Mp3Decoder final : public StreamDecoder {
 public:
  Mp3Decoder(std::unique_ptr<Mpg123Reader> reader, int rate, int channels, int encoding, std::uint64_t frames)
      : reader_(std::move(reader)), rate_(rate), channels_(channels), encoding_(encoding), frames_(frames) {}

  int rate() const override { return rate_; }
  int channels() const override { return channels_; }
  std::uint64_t frames() const override { return frames_; }
  bool failed() const override { return failed_; }
  bool exactInt16() const override { return encoding_ == MPG123_ENC_SIGNED_16; }

  std::size_t read(float* out, std::size_t frames) override {
    return exactInt16() ? 0 : readFrames(out, frames, sizeof(float));
  }

  std::size_t readInt16(std::int16_t* out, std::size_t frames) override {
    return exactInt16() ? readFrames(out, frames, sizeof(std::int16_t)) : 0;
  }

  // libmpg123 seeks to the sample in the gapless count, decoding the frames
  // before it that the target's frame depends on: what follows is what
  // decoding from the start would give there.
  bool seek(std::uint64_t frame) override {
    if (frame >= frames_) return false;
    const off_t landed = mpg123_seek(reader_->get(), static_cast<off_t>(frame), SEEK_SET);
    if (landed < 0 || static_cast<std::uint64_t>(landed) != frame) return false;
    ended_ = false;
    failed_ = false;
    return true;
  }

 private:
  std::size_t readFrames(void* out, std::size_t frames, std::size_t sampleBytes) {
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(channels_);
    const std::size_t wanted = std::min(frames, DecodeBlockFrames) * frameBytes;
    auto* target = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    // mpg123_read fills the whole buffer unless the stream ends or fails; a
    // format notice delivers nothing and is passed over (the format is fixed
    // at open: libmpg123 converts what differs).
    for (int idle = 0; done < wanted && !ended_ && idle < 8;) {
      std::size_t got = 0;
      const int result = mpg123_read(reader_->get(), target + done, wanted - done, &got);
      done += got;
      idle = got > 0 ? 0 : idle + 1;
      if (result == MPG123_DONE) {
        ended_ = true;
      } else if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
        ended_ = true;
        failed_ = true;
      }
    }
    return done / frameBytes;
  }

  std::unique_ptr<Mpg123Reader> reader_;
  int rate_;
  int channels_;
  int encoding_;
  std::uint64_t frames_;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> OpenMp3Decoder(const std::shared_ptr<SourceFile>& file) {
  // No mpg123_scan on this handle: a scan that finds fewer frames than the
  // Info frame counts (a cut file) makes libmpg123 give up gapless decoding.
  // The survey counts on handles of its own.
  auto reader = std::make_unique<Mpg123Reader>(file, Gapless::On, OutputSamples::Int16AtOutputRate);
  if (!reader->open()) return nullptr;
  mpg123_handle* mh = reader->get();
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || (channels != 1 && channels != 2))
    return nullptr;
  // The output stays in this format while playing.
  if (mpg123_format_none(mh) != MPG123_OK || mpg123_format(mh, rate, channels, encoding) != MPG123_OK) return nullptr;

  const Mp3Survey survey = SurveyMp3(file);
  if (!survey.stream || survey.samples == 0) return nullptr;
  return std::make_unique<Mp3Decoder>(std::move(reader), static_cast<int>(rate), channels, encoding, survey.samples);
}

}  // namespace sndlib::detail
