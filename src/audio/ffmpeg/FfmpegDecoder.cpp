#include "FfmpegDecoder.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "FfmpegHandles.h"
#include "FfmpegInput.h"
#include "FfmpegSurvey.h"
#include "FrameSamples.h"

namespace sndlib::detail {
namespace {

// Packets in a row that fail to decode before the file counts as failed
// (one damaged packet is skipped, as FFmpeg's own tool skips it).
constexpr int MaximumFailedPackets = 64;
// The AAC frame length when the decoder does not tell it.
constexpr int AacFrameLength = 1024;

// A decoder for the input's audio stream, on this thread alone.
CodecContextPtr OpenCodec(const FfmpegInput& input) {
  CodecContextPtr context(avcodec_alloc_context3(&input.codec()));
  if (!context || avcodec_parameters_to_context(context.get(), input.stream().codecpar) < 0) return nullptr;
  context->thread_count = 1;
  context->pkt_timebase = input.stream().time_base;
  if (avcodec_open2(context.get(), &input.codec(), nullptr) < 0) return nullptr;
  return context;
}

class FfmpegDecoder final : public StreamDecoder {
 public:
  explicit FfmpegDecoder(std::shared_ptr<SourceFile> file) : file_(std::move(file)) {}

  // Opens the input and its decoder and decodes the first frame, which
  // tells the rate, the channels and the sample format; then surveys the
  // packets on an input of its own.
  bool open() {
    if (!start(nullptr) || !nextFrame()) return false;
    rate_ = frame_->sample_rate;
    channels_ = std::min(frame_->ch_layout.nb_channels, 2);
    exactInt16_ = IsExactInt16(static_cast<AVSampleFormat>(frame_->format));
    if (rate_ <= 0 || channels_ <= 0) return false;
    std::unique_ptr<FfmpegInput> surveyed = FfmpegInput::open(file_, input_->format());
    if (!surveyed) return false;
    const int frameLength = codec_->frame_size > 0 ? codec_->frame_size : AacFrameLength;
    std::optional<Survey> survey = SurveyPackets(*surveyed, frameLength);
    if (!survey || survey->frames == 0) return false;
    survey_ = std::move(*survey);
    return true;
  }

  int rate() const override { return rate_; }
  int channels() const override { return channels_; }
  std::uint64_t frames() const override { return survey_.frames; }
  bool failed() const override { return failed_; }
  bool exactInt16() const override { return exactInt16_; }

  std::size_t read(float* out, std::size_t frames) override {
    return deliver(frames, [&](std::size_t done, std::size_t count) {
      CopyAsFloat(*frame_, frameUsed_, count, channels_, out + done * static_cast<std::size_t>(channels_));
    });
  }

  std::size_t readInt16(std::int16_t* out, std::size_t frames) override {
    return deliver(frames, [&](std::size_t done, std::size_t count) {
      CopyAsInt16(*frame_, frameUsed_, count, channels_, out + done * static_cast<std::size_t>(channels_));
    });
  }

  // Decoding starts at the packet of a seek point before the frame (one
  // more back, so that a lossy decoder has the packet before it), and the
  // frames before the target are dropped. Before the second seek point the
  // file is decoded from its start, as when it opened.
  bool seek(std::uint64_t frame) override {
    if (frame >= survey_.frames) return false;
    const auto after = std::upper_bound(survey_.points.begin(), survey_.points.end(), frame,
                                        [](std::uint64_t f, const SeekPoint& p) { return f < p.frame; });
    const auto index = static_cast<std::size_t>(after - survey_.points.begin());
    failed_ = false;
    ended_ = false;
    if (index >= 2 && input_ && codec_ && input_->seek(survey_.points[index - 2].timestamp)) {
      avcodec_flush_buffers(codec_.get());
      frameUsed_ = frameLength_ = 0;
      sync_ = survey_.points[index - 1];
      position_ = sync_.frame;  // from the seek point's packet on
      syncing_ = true;
      dropUntil_ = frame;
      return true;
    }
    return restartAt(frame);
  }

 private:
  // (Re)opens the input and the decoder at the start of the file.
  bool start(const AVInputFormat* known) {
    codec_.reset();
    input_ = FfmpegInput::open(file_, known ? known : (input_ ? input_->format() : nullptr));
    if (!input_) return false;
    codec_ = OpenCodec(*input_);
    if (!codec_) return false;
    if (!packet_) packet_.reset(av_packet_alloc());
    if (!frame_) frame_.reset(av_frame_alloc());
    if (!packet_ || !frame_) return false;
    position_ = 0;
    frameUsed_ = frameLength_ = 0;
    syncing_ = false;
    dropUntil_ = 0;
    return true;
  }

  // Up to `frames` frames through `copy(done, count)`, which copies `count`
  // frames of frame_ from frameUsed_ to the output's frame `done`.
  template <typename Copy>
  std::size_t deliver(std::size_t frames, Copy copy) {
    frames = std::min(frames, DecodeBlockFrames);
    std::size_t done = 0;
    while (done < frames && position_ < survey_.frames) {
      if (frameUsed_ == frameLength_ && !nextFrame()) break;
      const std::size_t available = frameLength_ - frameUsed_;
      if (position_ < dropUntil_) {
        const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(available, dropUntil_ - position_));
        frameUsed_ += drop;
        position_ += drop;
        continue;
      }
      const auto count = static_cast<std::size_t>(
          std::min<std::uint64_t>({available, frames - done, survey_.frames - position_}));
      copy(done, count);
      frameUsed_ += count;
      done += count;
      position_ += count;
    }
    return done;
  }

  // The next decoded frame with samples into frame_; false at the end.
  bool nextFrame() {
    int failures = 0;
    while (!ended_) {
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == 0) {
        if (syncing_ || frame_->nb_samples <= 0) continue;  // before the seek point: the decoder's run-in
        frameUsed_ = 0;
        frameLength_ = static_cast<std::size_t>(frame_->nb_samples);
        return true;
      }
      if (received == AVERROR_EOF) break;
      if (received != AVERROR(EAGAIN) && ++failures > MaximumFailedPackets) {
        failed_ = true;
        break;
      }
      const int read = input_->read(packet_.get());
      if (read == AVERROR_EOF) {
        avcodec_send_packet(codec_.get(), nullptr);  // what the decoder holds comes out
        continue;
      }
      if (read < 0) {
        failed_ = true;
        break;
      }
      if (syncing_ && !reachSeekPoint()) return restartAt(dropUntil_) && nextFrame();
      const int sent = avcodec_send_packet(codec_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (sent < 0 && sent != AVERROR(EAGAIN) && ++failures > MaximumFailedPackets) {
        failed_ = true;
        break;
      }
      if (sent >= 0) failures = 0;
    }
    ended_ = true;
    return false;
  }

  // After a seek, packets before the seek point's are decoded without
  // their samples; the seek point's packet starts the counting. False when
  // the input went past it without meeting it.
  bool reachSeekPoint() {
    if (packet_->pts == AV_NOPTS_VALUE || packet_->pts < sync_.timestamp) return true;
    if (packet_->pts != sync_.timestamp) return false;
    syncing_ = false;
    position_ = sync_.frame;
    return true;
  }

  bool restartAt(std::uint64_t frame) {
    av_packet_unref(packet_.get());
    if (!start(nullptr)) {
      failed_ = ended_ = true;
      return false;
    }
    dropUntil_ = frame;
    return true;
  }

  std::shared_ptr<SourceFile> file_;
  std::unique_ptr<FfmpegInput> input_;
  CodecContextPtr codec_;  // decodes input_'s stream
  PacketPtr packet_;
  FramePtr frame_;
  std::size_t frameUsed_ = 0;    // frames of frame_ delivered or dropped
  std::size_t frameLength_ = 0;  // frames in frame_
  std::uint64_t position_ = 0;   // the frame of the whole decoding at frameUsed_
  std::uint64_t dropUntil_ = 0;  // frames before this one are dropped (a seek's target)
  bool syncing_ = false;         // a seek waits for the packet of sync_
  SeekPoint sync_;
  Survey survey_;
  int rate_ = 0;
  int channels_ = 0;
  bool exactInt16_ = false;
  bool failed_ = false;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> OpenFfmpegDecoder(const std::shared_ptr<SourceFile>& file) {
  auto decoder = std::make_unique<FfmpegDecoder>(file);
  if (!decoder->open()) return nullptr;
  return decoder;
}

}  // namespace sndlib::detail
