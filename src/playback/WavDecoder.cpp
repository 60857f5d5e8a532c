#include "WavDecoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace sndlib::detail {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// The descriptor stays ours: libsndfile is told not to close it, because on
// a failed open it would close it or not depending on where it failed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

class WavDecoder final : public StreamDecoder {
 public:
  WavDecoder(std::unique_ptr<Descriptor> fd, SndfilePtr file, const SF_INFO& info)
      : fd_(std::move(fd)), file_(std::move(file)), info_(info), channels_(std::min(info.channels, 2)) {
    if (info_.channels > 2) wide_.resize(DecodeBlockFrames * static_cast<std::size_t>(info_.channels));
  }

  int rate() const override { return info_.samplerate; }
  int channels() const override { return channels_; }
  std::uint64_t frames() const override { return static_cast<std::uint64_t>(info_.frames); }
  bool failed() const override { return failed_; }

  bool exactInt16() const override {
    const int subtype = info_.format & SF_FORMAT_SUBMASK;
    return wide_.empty() && (subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8);
  }

  std::size_t readInt16(std::int16_t* out, std::size_t frames) override {
    const sf_count_t got =
        sf_readf_short(file_.get(), out, static_cast<sf_count_t>(std::min(frames, DecodeBlockFrames)));
    if (got <= 0) {
      failed_ = sf_error(file_.get()) != SF_ERR_NO_ERROR;
      return 0;
    }
    return static_cast<std::size_t>(got);
  }

  std::size_t read(float* out, std::size_t frames) override {
    frames = std::min(frames, DecodeBlockFrames);
    float* target = wide_.empty() ? out : wide_.data();
    const sf_count_t got = sf_readf_float(file_.get(), target, static_cast<sf_count_t>(frames));
    if (got <= 0) {
      failed_ = sf_error(file_.get()) != SF_ERR_NO_ERROR;
      return 0;
    }
    const auto count = static_cast<std::size_t>(got);
    if (!wide_.empty()) {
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
  std::unique_ptr<Descriptor> fd_;  // outlives file_
  SndfilePtr file_;
  SF_INFO info_;
  int channels_;
  std::vector<float> wide_;
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<StreamDecoder> OpenWavDecoder(const std::string& path) {
  // Opened through a descriptor, libsndfile knows no file name and so
  // decides by the content alone, never by the extension.
  auto fd = std::make_unique<Descriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd->get() < 0) return nullptr;
  SF_INFO info{};
  SndfilePtr file(sf_open_fd(fd->get(), SFM_READ, &info, SF_FALSE));
  if (!file) return nullptr;
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return nullptr;
  // A length of SF_COUNT_MAX means the container does not tell it.
  if (info.frames <= 0 || info.frames == SF_COUNT_MAX || info.channels <= 0 || info.samplerate <= 0) return nullptr;
  return std::make_unique<WavDecoder>(std::move(fd), std::move(file), info);
}

}  // namespace sndlib::detail
