#include "WavDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "BufferedFile.h"

namespace sndlib::detail {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile reads through these, so that it shares the descriptor the voice
// opened and a failed read is remembered with the file.
sf_count_t FileLength(void* file) { return static_cast<BufferedFile*>(file)->size(); }

sf_count_t Seek(sf_count_t offset, int whence, void* file) {
  return static_cast<BufferedFile*>(file)->seek(static_cast<off_t>(offset), whence);
}

sf_count_t Read(void* out, sf_count_t bytes, void* file) {
  const std::ptrdiff_t got = static_cast<BufferedFile*>(file)->read(out, static_cast<std::size_t>(bytes));
  return got < 0 ? 0 : got;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* file) { return static_cast<BufferedFile*>(file)->seek(0, SEEK_CUR); }

SF_VIRTUAL_IO FileCalls = {FileLength, Seek, Read, Write, Tell};

class WavDecoder final : public StreamDecoder {
 public:
  WavDecoder(std::unique_ptr<BufferedFile> reader, SndfilePtr file, const SF_INFO& info)
      : reader_(std::move(reader)),
        file_(std::move(file)),
        info_(info),
        channels_(std::min(info.channels, 2)),
        seekByDecoding_((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
    if (info_.channels > 2 || seekByDecoding_)
      wide_.resize(DecodeBlockFrames * static_cast<std::size_t>(info_.channels));
  }

  int rate() const override { return info_.samplerate; }
  int channels() const override { return channels_; }
  std::uint64_t frames() const override { return static_cast<std::uint64_t>(info_.frames); }
  bool failed() const override { return failed_; }

  bool exactInt16() const override {
    const int subtype = info_.format & SF_FORMAT_SUBMASK;
    return info_.channels <= 2 && (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8);
  }

  std::size_t readInt16(std::int16_t* out, std::size_t frames) override {
    const sf_count_t got =
        sf_readf_short(file_.get(), out, static_cast<sf_count_t>(std::min(frames, DecodeBlockFrames)));
    if (got <= 0) {
      failed_ = sf_error(file_.get()) != SF_ERR_NO_ERROR;
      return 0;
    }
    position_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

  bool seek(std::uint64_t frame) override {
    if (frame >= frames()) return false;
    if (seekByDecoding_) return seekByDecoding(frame);
    if (sf_seek(file_.get(), static_cast<sf_count_t>(frame), SEEK_SET) != static_cast<sf_count_t>(frame)) return false;
    position_ = frame;
    failed_ = false;
    return true;
  }

  std::size_t read(float* out, std::size_t frames) override {
    frames = std::min(frames, DecodeBlockFrames);
    float* target = info_.channels > 2 ? wide_.data() : out;
    const sf_count_t got = sf_readf_float(file_.get(), target, static_cast<sf_count_t>(frames));
    if (got <= 0) {
      failed_ = sf_error(file_.get()) != SF_ERR_NO_ERROR;
      return 0;
    }
    const auto count = static_cast<std::size_t>(got);
    position_ += count;
    if (info_.channels > 2) {
      // Keep the first two channels of each frame.
      const auto stride = static_cast<std::size_t>(info_.channels);
      for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = wide_[i * stride];
        out[2 * i + 1] = wide_[i * stride + 1];
      }
    }
    return count;
  }

 private:
  // libsndfile's own seek in an Ogg Vorbis file (1.2.0) lands up to a
  // Vorbis block away from the frame it reports, or near the end on a
  // frame from which nothing more is read. Decoding forward, from where
  // the file is or from its start, lands on the frame itself; the start is
  // the one place its seek reaches exactly, as it decodes from the first
  // page there.
  bool seekByDecoding(std::uint64_t frame) {
    if (frame < position_) {
      if (sf_seek(file_.get(), 0, SEEK_SET) != 0) return false;
      position_ = 0;
    }
    const auto stride = static_cast<std::size_t>(info_.channels);
    while (position_ < frame) {
      const auto want = static_cast<sf_count_t>(std::min<std::uint64_t>(frame - position_, wide_.size() / stride));
      const sf_count_t got = sf_readf_float(file_.get(), wide_.data(), want);
      if (got <= 0) return false;
      position_ += static_cast<std::uint64_t>(got);
    }
    failed_ = false;
    return true;
  }

  std::unique_ptr<BufferedFile> reader_;  // outlives file_, which reads through it
  SndfilePtr file_;
  SF_INFO info_;
  int channels_;
  // Every channel of a block: frames of more than two channels, and the
  // frames a seek decodes past.
  std::vector<float> wide_;
  bool seekByDecoding_;
  std::uint64_t position_ = 0;  // the frame the next read starts at
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> OpenWavDecoder(const std::shared_ptr<SourceFile>& source) {
  // Read through callbacks, libsndfile knows no file name and so decides by
  // the content alone, never by the extension.
  auto reader = std::make_unique<BufferedFile>(source);
  SF_INFO info{};
  SndfilePtr file(sf_open_virtual(&FileCalls, SFM_READ, &info, reader.get()));
  if (!file) return nullptr;
  // MPEG audio, bare or inside a RIFF/WAVE file, is for the MP3 decoder,
  // which cuts the encoder's delay and padding.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || subtype == SF_FORMAT_MPEG_LAYER_I ||
      subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III)
    return nullptr;
  // A length of SF_COUNT_MAX means the container does not tell it.
  if (info.frames <= 0 || info.frames == SF_COUNT_MAX || info.channels <= 0 || info.samplerate <= 0) return nullptr;
  return std::make_unique<WavDecoder>(std::move(reader), std::move(file), info);
}

}  // namespace sndlib::detail
