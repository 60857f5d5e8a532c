#include "FfmpegSurvey.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <limits>

namespace sndlib::detail {
namespace {

// A seek starts at one of every so many packets.
constexpr std::uint64_t PacketsBetweenSeekPoints = 16;

enum class Count { Duration, ApeHeader, AacFrames, Decoding };

Count CountOf(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_TTA:
      return Count::Duration;
    case AV_CODEC_ID_APE:
      return Count::ApeHeader;
    case AV_CODEC_ID_AAC:
      return Count::AacFrames;
    default:
      return Count::Decoding;
  }
}

// The frames a packet decodes to, before any are cut.
std::int64_t PacketFrames(Count count, const AVPacket& packet, int frameLength) {
  switch (count) {
    case Count::Duration:
      return packet.duration;
    case Count::ApeHeader:
      // FFmpeg's demuxer puts the frame's block count before its data.
      return packet.size >= 8 ? AV_RL32(packet.data) : 0;
    case Count::AacFrames: {
      // A raw AAC packet is an ADTS frame, whose header counts its blocks;
      // a packet of an MP4 is one block (its duration in the file can be
      // shorter: the last packet still decodes whole).
      const bool adts = packet.size >= 7 && packet.data[0] == 0xFF && (packet.data[1] & 0xF6) == 0xF0;
      return std::int64_t{frameLength} * (adts ? (packet.data[6] & 0x03) + 1 : 1);
    }
    case Count::Decoding:
      break;
  }
  return 0;
}

// FFmpeg's decoding cuts what a packet's skip samples tell: frames at the
// start (which may reach over several packets) and at the end of this one.
class Cutting {
 public:
  // Whether frames are still to be cut at the start.
  bool cutting() const { return skip_ > 0; }

  std::int64_t apply(const AVPacket& packet, std::int64_t frames) {
    std::size_t size = 0;
    const std::uint8_t* side = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    std::int64_t discard = 0;
    if (side && size >= 10) {
      skip_ = AV_RL32(side);
      discard = AV_RL32(side + 4);
    }
    if (skip_ > 0) {
      const std::int64_t cut = frames < skip_ ? frames : skip_;
      frames -= cut;
      skip_ -= cut;
    }
    if (discard > 0 && frames > 0 && discard <= frames) frames -= discard;
    return frames;
  }

 private:
  std::int64_t skip_ = 0;
};

// The frames a decoder delivers for the packets given, cut as it cuts them.
class DecodedCount {
 public:
  bool open(const FfmpegInput& input) {
    context_.reset(avcodec_alloc_context3(&input.codec()));
    frame_.reset(av_frame_alloc());
    if (!context_ || !frame_ || avcodec_parameters_to_context(context_.get(), input.stream().codecpar) < 0)
      return false;
    context_->thread_count = 1;
    context_->pkt_timebase = input.stream().time_base;
    return avcodec_open2(context_.get(), &input.codec(), nullptr) >= 0;
  }

  // nullptr: the end, for what the decoder still holds.
  std::int64_t decode(const AVPacket* packet) {
    std::int64_t frames = 0;
    avcodec_send_packet(context_.get(), packet);  // a damaged packet gives nothing, as in playing
    while (avcodec_receive_frame(context_.get(), frame_.get()) >= 0) frames += frame_->nb_samples;
    return frames;
  }

 private:
  CodecContextPtr context_;
  FramePtr frame_;
};

}  // namespace

std::optional<Survey> SurveyPackets(FfmpegInput& input, int frameLength) {
  const Count count = CountOf(input.stream().codecpar->codec_id);
  DecodedCount decoder;
  if (count == Count::Decoding && !decoder.open(input)) return std::nullopt;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return std::nullopt;

  Survey survey;
  Cutting cutting;
  std::int64_t lastTimestamp = std::numeric_limits<std::int64_t>::min();
  for (std::uint64_t index = 0;; ++index) {
    // A read error ends the file here, as it ends its decoding.
    if (input.read(packet.get()) < 0) break;
    const std::int64_t timestamp = packet->pts;
    const bool hasSkip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, nullptr) != nullptr;
    // Past the cut at the start, a packet of its own time can be sought.
    if (index % PacketsBetweenSeekPoints == 0 && index > 0 && !cutting.cutting() && !hasSkip &&
        timestamp != AV_NOPTS_VALUE && timestamp > lastTimestamp)
      survey.points.push_back({timestamp, survey.frames});
    if (timestamp != AV_NOPTS_VALUE && timestamp > lastTimestamp) lastTimestamp = timestamp;

    std::int64_t frames = 0;
    if (count == Count::Decoding) {
      frames = decoder.decode(packet.get());
    } else {
      frames = PacketFrames(count, *packet, frameLength);
      frames = frames > 0 ? cutting.apply(*packet, frames) : 0;
    }
    survey.frames += static_cast<std::uint64_t>(frames);
    av_packet_unref(packet.get());
  }
  if (count == Count::Decoding) survey.frames += static_cast<std::uint64_t>(decoder.decode(nullptr));
  return survey;
}

}  // namespace sndlib::detail
