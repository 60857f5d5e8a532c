// A WAV file as output: a thread of its own renders block after block as fast
// as it can and appends the blocks in which something plays.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "OutputBackend.h"
#include "Voice.h"

namespace sndlib {

namespace {

constexpr std::size_t BlockFrames = 4096;  // 93 ms a block: no one listens to this output live

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The 44-byte header of a PCM WAV file holding `dataBytes` bytes of samples.
std::vector<std::uint8_t> WavHeader(std::uint64_t dataBytes) {
  const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(dataBytes, 0xFFFFFFFFu - 36));
  std::vector<std::uint8_t> h(44, 0);
  std::copy_n("RIFF", 4, h.begin());
  PutLE(&h[4], 36 + data, 4);
  std::copy_n("WAVEfmt ", 8, h.begin() + 8);
  PutLE(&h[16], 16, 4);
  PutLE(&h[20], 1, 2);  // PCM
  PutLE(&h[22], OutputChannels, 2);
  PutLE(&h[24], OutputRate, 4);
  PutLE(&h[28], OutputRate * BytesPerFrame, 4);
  PutLE(&h[32], BytesPerFrame, 2);
  PutLE(&h[34], 16, 2);
  std::copy_n("data", 4, h.begin() + 36);
  PutLE(&h[40], data, 4);
  return h;
}

class WavFileOutput final : public OutputBackend {
 public:
  explicit WavFileOutput(std::string path) : path_(std::move(path)) {}
  ~WavFileOutput() override { close(); }

  bool open(RenderFunction render) override {
    render_ = std::move(render);
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) return false;
    // One write call per 256 KiB instead of one per block.
    std::setvbuf(file_.get(), nullptr, _IOFBF, 256 * 1024);
    const auto header = WavHeader(0);
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()) {
      file_.reset();
      return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void pause() override {
    {
      std::lock_guard lock(stateMutex_);
      paused_ = true;
    }
    std::lock_guard wait(renderMutex_);  // a block being rendered ends first
  }

  void resume() override {
    {
      std::lock_guard lock(stateMutex_);
      paused_ = false;
    }
    wake_.notify_all();
  }

  void close() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(stateMutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    const auto header = WavHeader(dataBytes_);
    std::fseek(file_.get(), 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file_.get());
    file_.reset();
  }

 private:
  void run() {
    std::vector<std::int16_t> block(BlockFrames * OutputChannels);
    for (;;) {
      {
        std::unique_lock lock(stateMutex_);
        wake_.wait(lock, [this] { return quit_ || !paused_; });
        if (quit_) return;
      }
      bool sounding = false;
      {
        std::lock_guard rendering(renderMutex_);
        std::unique_lock lock(stateMutex_);
        if (paused_ || quit_) continue;
        lock.unlock();
        sounding = render_(block.data(), BlockFrames);
      }
      if (sounding) {
        // After a short write (a full disk) nothing more is written: later
        // blocks would sit out of step with what the header counts.
        const std::size_t bytes = block.size() * sizeof(std::int16_t);
        if (!writeFailed_ && std::fwrite(block.data(), 1, bytes, file_.get()) == bytes)
          dataBytes_ += bytes;
        else
          writeFailed_ = true;
      } else {
        // Nothing plays: wait a little for the next song instead of spinning.
        std::unique_lock lock(stateMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return quit_; });
      }
    }
  }

  std::string path_;
  RenderFunction render_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::thread thread_;
  std::mutex stateMutex_;
  std::mutex renderMutex_;
  std::condition_variable wake_;
  bool paused_ = true;
  bool quit_ = false;
  std::uint64_t dataBytes_ = 0;  // output thread, then close()
  bool writeFailed_ = false;     // output thread
};

}  // namespace

std::unique_ptr<OutputBackend> MakeWavFileOutput(const std::string& path) {
  return std::make_unique<WavFileOutput>(path);
}

}  // namespace sndlib
