#include "FfmpegInput.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace sndlib::detail {
namespace {

// The demuxers tried, by FFmpeg's names for them.
constexpr std::array<std::string_view, 8> AllowedFormats = {
    "mov,mp4,m4a,3gp,3g2,mj2", "aac", "asf", "ape", "wv", "mpc", "mpc8", "tta"};
// The same list for FFmpeg's own check, which refuses any other demuxer.
constexpr const char* FormatWhitelist = "mov,aac,asf,ape,wv,mpc,mpc8,tta";

// The decoders used, whichever container holds the stream.
constexpr std::array<AVCodecID, 11> AllowedCodecs = {
    AV_CODEC_ID_AAC,   AV_CODEC_ID_ALAC,      AV_CODEC_ID_WMAV1,   AV_CODEC_ID_WMAV2,
    AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMALOSSLESS, AV_CODEC_ID_APE, AV_CODEC_ID_WAVPACK,
    AV_CODEC_ID_MUSEPACK7, AV_CODEC_ID_MUSEPACK8, AV_CODEC_ID_TTA};

// FFmpeg's probe scores: above the score that an extension alone would give,
// a format is sure from the content (a header, or a run of frames).
constexpr int SureScore = AVPROBE_SCORE_EXTENSION + 1;
// The probe looks at growing pieces of the file's start: most formats tell
// themselves in their first bytes; raw AAC, or a file behind a large ID3v2
// tag, needs more.
constexpr std::array<std::size_t, 3> ProbeSizes = {4096, 64 * 1024, 1024 * 1024};
constexpr int IoBufferSize = 32 * 1024;

bool Allowed(const AVInputFormat* format) {
  return format && std::find(AllowedFormats.begin(), AllowedFormats.end(), format->name) != AllowedFormats.end();
}

const AVInputFormat* Probe(SourceFile& file) {
  std::vector<unsigned char> buffer;
  for (const std::size_t size : ProbeSizes) {
    buffer.assign(size + AVPROBE_PADDING_SIZE, 0);
    const std::ptrdiff_t got = file.readAt(buffer.data(), size, 0);
    if (got <= 0) return nullptr;
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buffer.data();
    probe.buf_size = static_cast<int>(got);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (score >= SureScore) return Allowed(format) ? format : nullptr;
    if (static_cast<std::size_t>(got) < size) return nullptr;  // the whole file was looked at
  }
  return nullptr;
}

int Read(void* opaque, std::uint8_t* out, int bytes) {
  const std::ptrdiff_t got = static_cast<BufferedFile*>(opaque)->read(out, static_cast<std::size_t>(bytes));
  if (got < 0) return AVERROR(EIO);
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
  auto* reader = static_cast<BufferedFile*>(opaque);
  if (whence & AVSEEK_SIZE) return reader->size();
  const off_t position = reader->seek(static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return position < 0 ? AVERROR(EINVAL) : position;
}

// A demuxer that asks for another file (an MP4 that refers to outside
// data, a play list) gets none.
int RefuseOtherFiles(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

std::unique_ptr<FfmpegInput> FfmpegInput::open(const std::shared_ptr<SourceFile>& file, const AVInputFormat* known) {
  av_log_set_level(AV_LOG_QUIET);  // FFmpeg's notes about damaged files are no output of the player
  const AVInputFormat* format = known ? known : Probe(*file);
  if (!Allowed(format)) return nullptr;

  std::unique_ptr<FfmpegInput> input(new FfmpegInput());
  input->reader_ = std::make_unique<BufferedFile>(file);
  auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
  if (!buffer) return nullptr;
  input->io_ = avio_alloc_context(buffer, IoBufferSize, 0, input->reader_.get(), Read, nullptr, Seek);
  if (!input->io_) {
    av_free(buffer);
    return nullptr;
  }
  input->context_ = avformat_alloc_context();
  if (!input->context_) return nullptr;
  input->context_->pb = input->io_;
  input->context_->io_open = RefuseOtherFiles;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "format_whitelist", FormatWhitelist, 0);
  av_dict_set(&options, "protocol_whitelist", "", 0);
  const int opened = avformat_open_input(&input->context_, "", format, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;  // the context is freed and null

  // Raw AAC tells its rate and channels in its frames only: FFmpeg reads
  // the first ones to learn them.
  bool described = input->context_->nb_streams > 0;
  for (unsigned i = 0; i < input->context_->nb_streams; ++i)
    described = described && input->context_->streams[i]->codecpar->sample_rate > 0;
  if (!described && avformat_find_stream_info(input->context_, nullptr) < 0) return nullptr;

  const AVCodec* codec = nullptr;
  input->stream_ = av_find_best_stream(input->context_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (input->stream_ < 0 || !codec) return nullptr;
  const AVCodecID id = input->context_->streams[input->stream_]->codecpar->codec_id;
  if (std::find(AllowedCodecs.begin(), AllowedCodecs.end(), id) == AllowedCodecs.end()) return nullptr;
  input->codec_ = codec;
  for (unsigned i = 0; i < input->context_->nb_streams; ++i)
    if (static_cast<int>(i) != input->stream_) input->context_->streams[i]->discard = AVDISCARD_ALL;
  return input;
}

FfmpegInput::~FfmpegInput() {
  avformat_close_input(&context_);  // leaves the file's context, which is ours, open
  if (io_) av_freep(&io_->buffer);
  avio_context_free(&io_);
}

int FfmpegInput::read(AVPacket* packet) {
  for (;;) {
    const int result = av_read_frame(context_, packet);
    if (result < 0 || packet->stream_index == stream_) return result;
    av_packet_unref(packet);
  }
}

bool FfmpegInput::seek(std::int64_t timestamp) {
  return av_seek_frame(context_, stream_, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
}

}  // namespace sndlib::detail
