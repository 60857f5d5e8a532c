// An MP3 (libmpg123) or WAV (libsndfile) file as a voice, converted to the
// output format: resampled to 44100 Hz (libsoxr), mono doubled to stereo,
// 16-bit. The file is decoded as it plays, never read into memory whole.
//
// Length and position count bytes of the output format. The length is exact
// and known before playing (every MP3 is scanned: a Xing/Info count can be
// wrong in a cut file);
// the position reaches it exactly at the end of a complete file. A file that
// turns out damaged while playing ends early.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Voice.h"

namespace sndlib {

class StreamVoice : public Voice {
 public:
  // nullptr when the file is missing, unreadable, empty or holds no audio
  // that libsndfile or libmpg123 decodes.
  static std::unique_ptr<StreamVoice> open(const std::string& path);
  ~StreamVoice() override;

  std::uint64_t lengthBytes() const;

  std::size_t render(std::int16_t* out, std::size_t frames) override;
  // Bytes delivered so far.
  std::uint64_t position() const override;

 private:
  struct Impl;
  explicit StreamVoice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sndlib
