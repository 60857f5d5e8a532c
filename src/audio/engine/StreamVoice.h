// An MP3 (libmpg123), WAV (libsndfile) or M4A, WMA, WavPack and the like
// (FFmpeg) file as a voice, converted to the output format: resampled to
// 44100 Hz (libsoxr), mono doubled to stereo, 16-bit. The file is decoded as it plays, never read into memory whole.
//
// Length and position count bytes of the output format. The length is exact
// and known before playing: an MP3's frame headers are read through when it
// opens (an Info frame's count is wrong in a cut file), and the length is
// what libmpg123's gapless decoding delivers. The position reaches it
// exactly at the end of a complete file. A file that turns out damaged while
// playing ends early.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "OpenError.h"
#include "Voice.h"

namespace sndlib {

class StreamVoice : public Voice {
 public:
  // nullptr when the file is missing, no plain file, unreadable, empty or
  // holds no audio that libsndfile, libmpg123 or FFmpeg decodes; `error`, when
  // given, then tells which. The file is opened once and read by every
  // decoder that tries it through the same descriptor.
  // `first`: the decoder family tried first (the file's name suggests it);
  // the others follow, each deciding by the content.
  enum class StreamDecoders { Sndfile, Mpeg, Ffmpeg };
  static std::unique_ptr<StreamVoice> open(const std::string& path, OpenError* error = nullptr,
                                           StreamDecoders first = StreamDecoders::Sndfile);
  ~StreamVoice() override;

  // How many frames of the output a voice of the file delivers (its
  // lengthBytes() / 4), found as open() finds it, by the same decoder, but
  // without making the voice; nullopt where open() would fail. Touches no
  // state of the layer: safe from any thread, for files other threads play.
  static std::optional<std::uint64_t> playedFrames(const std::string& path,
                                                   StreamDecoders first = StreamDecoders::Sndfile);

  std::uint64_t lengthBytes() const;

  std::size_t render(std::int16_t* out, std::size_t frames) override;
  // Bytes delivered so far.
  std::uint64_t position() const override;
  // To a frame of the output: a file at 44100 Hz lands on that very frame,
  // sample-exact (an MP3 in its gapless count); a resampled one on the
  // nearest frame at its own rate, the resampler started afresh there.
  std::optional<std::uint64_t> seek(const SeekTarget& target) override;

 private:
  struct Impl;
  explicit StreamVoice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sndlib
