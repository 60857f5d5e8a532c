// A file read by FFmpeg's demuxers, and only by them: the bytes come
// through the voice's own descriptor (FFmpeg is given no path, opens no
// other file and no protocol), only the demuxers of the formats the player
// takes from FFmpeg are tried, and a format counts only when the content
// alone makes it sure. Yields the packets of the file's audio stream.
#pragma once

#include <cstdint>
#include <memory>

#include "BufferedFile.h"
#include "FfmpegHandles.h"
#include "SourceFile.h"

namespace sndlib::detail {

class FfmpegInput {
 public:
  // nullptr when the content is none of those formats or holds no audio
  // stream that FFmpeg has a decoder for among the allowed ones. `known`,
  // the format an earlier input found in the same file, skips probing.
  static std::unique_ptr<FfmpegInput> open(const std::shared_ptr<SourceFile>& file,
                                           const AVInputFormat* known = nullptr);
  ~FfmpegInput();
  FfmpegInput(const FfmpegInput&) = delete;
  FfmpegInput& operator=(const FfmpegInput&) = delete;

  const AVInputFormat* format() const { return context_->iformat; }
  const AVStream& stream() const { return *context_->streams[stream_]; }
  const AVCodec& codec() const { return *codec_; }

  // The next packet of the audio stream: 0, AVERROR_EOF at the end, or
  // another error.
  int read(AVPacket* packet);
  // To the packet at or before `timestamp` (in the stream's time base).
  bool seek(std::int64_t timestamp);

 private:
  FfmpegInput() = default;

  std::unique_ptr<BufferedFile> reader_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* context_ = nullptr;
  int stream_ = -1;
  const AVCodec* codec_ = nullptr;
};

}  // namespace sndlib::detail
