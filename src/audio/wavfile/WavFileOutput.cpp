// A WAV file as output: a thread of its own renders block after block as fast
// as it can and appends the frames that carry sound.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileIo.h"
#include "OutputBackend.h"
#include "ReplacementFile.h"
#include "ThreadName.h"
#include "Voice.h"

namespace sndlib {

namespace {

constexpr std::size_t BlockFrames = 4096;  // 93 ms a block: no one listens to this output live
// Sound is collected and written 256 KiB at a time.
constexpr std::size_t WriteBufferBytes = 256 * 1024;
constexpr std::size_t HeaderBytes = 44;
// The largest data size a RIFF file can state.
constexpr std::uint64_t MaximumDataBytes = 0xFFFFFFFFu - 36;

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header of a PCM WAV file holding `dataBytes` bytes of samples.
std::array<std::uint8_t, HeaderBytes> WavHeader(std::uint64_t dataBytes) {
  const auto data = static_cast<std::uint32_t>(std::min(dataBytes, MaximumDataBytes));
  std::array<std::uint8_t, HeaderBytes> h{};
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
    if (const int error = OpenFile()) {
      error_ = error;
      return false;
    }
    // A pipe cannot be rewound to complete the header at the end: it gets
    // the largest sizes up front, as streamed WAV files do.
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
    buffer_.reserve(WriteBufferBytes);
    const auto header = WavHeader(seekable_ ? 0 : MaximumDataBytes);
    buffer_.assign(header.begin(), header.end());
    thread_ = std::thread([this] {
      NameThisThread("wav-writer");
      run();
    });
    return true;
  }

  void pause() override {
    {
      std::lock_guard lock(stateMutex_);
      paused_ = true;
    }
    std::lock_guard wait(renderMutex_);  // a block being rendered ends first
  }

  bool resume() override {
    {
      std::lock_guard lock(stateMutex_);
      paused_ = false;
      ++wakes_;
    }
    wake_.notify_all();
    return true;
  }

  // Comes from the decoder thread for every half buffer of sound: the lock
  // and the notification only when the output thread sleeps.
  bool wake() override {
    wakes_.fetch_add(1);
    if (!sleeping_.load()) return true;
    { std::lock_guard lock(stateMutex_); }  // it is in its wait, or will see the count
    wake_.notify_all();
    return true;
  }

  int error() const override { return error_.load(std::memory_order_acquire); }

  void close() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(stateMutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
    flush();
    if (seekable_ && error() == 0) {
      const auto header = WavHeader(dataBytes_);
      fail(fileio::WriteAllAt(fd_, header.data(), header.size(), 0));
    }
    if (!replacement_.isOpen()) {
      if (::close(direct_) != 0) fail(errno);
      direct_ = -1;
    } else if (error() == 0 && dataBytes_ > 0) {
      fail(replacement_.Commit());
    } else {
      replacement_.Discard();  // a file was there before: it stays as it was
    }
    fd_ = -1;
  }

 private:
  // A regular file (or none yet) is written beside and renamed over the name
  // at the end, so that the file there stays whole until the new one is, and
  // untouched when no sound comes at all. A link is followed. Anything else
  // (a pipe, a terminal, /dev/null) takes the sound as it comes. 0 or the
  // errno value of the failure.
  int OpenFile() {
    struct stat st {};
    const bool exists = ::stat(path_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
      direct_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (direct_ < 0) return errno;
      fd_ = direct_;
      return 0;
    }
    const std::string target = fileio::LinkTarget(path_);
    if (target.empty()) return errno;
    if (const int error = replacement_.Create(target, ".korvalen-wav-")) return error;
    // A file replaced keeps its permissions.
    if (exists && ::fchmod(replacement_.get(), st.st_mode & 07777) != 0) {
      const int error = errno;
      replacement_.Discard();
      return error;
    }
    fd_ = replacement_.get();
    return 0;
  }

  void fail(int error) {
    int none = 0;
    if (error != 0) error_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
  }

  // Writes what the buffer holds; after a failure (a full disk) nothing more
  // is written, so the data stays in step with the header.
  void flush() {
    if (buffer_.empty()) return;
    if (error() == 0) {
      const int result = fileio::WriteAll(fd_, buffer_.data(), buffer_.size());
      if (result == 0) {
        dataBytes_ += buffer_.size() - headerInBuffer_;
      } else {
        fail(result);
      }
    }
    headerInBuffer_ = 0;
    buffer_.clear();
  }

  void append(const std::int16_t* samples, std::size_t frames) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    const std::size_t count = frames * BytesPerFrame;
    if (buffer_.size() + count > WriteBufferBytes) flush();
    buffer_.insert(buffer_.end(), bytes, bytes + count);
  }

  void run() {
    std::vector<std::int16_t> block(BlockFrames * OutputChannels);
    for (;;) {
      std::uint64_t seen = 0;
      {
        std::unique_lock lock(stateMutex_);
        wake_.wait(lock, [this] { return quit_ || !paused_; });
        if (quit_) return;
        seen = wakes_;
      }
      std::size_t frames = 0;
      {
        std::lock_guard rendering(renderMutex_);
        {
          std::lock_guard lock(stateMutex_);
          if (paused_ || quit_) continue;
        }
        frames = render_(block.data(), BlockFrames);
      }
      if (frames > 0) {
        append(block.data(), frames);
      } else {
        // Nothing is ready: sleep until a song starts or more sound is
        // decoded.
        std::unique_lock lock(stateMutex_);
        sleeping_.store(true);
        wake_.wait(lock, [&] { return quit_ || wakes_.load() != seen; });
        sleeping_.store(false);
      }
    }
  }

  std::string path_;
  RenderFunction render_;
  fileio::ReplacementFile replacement_;  // a regular file, while it is written
  int direct_ = -1;                      // anything else, open as it is
  int fd_ = -1;                          // whichever of the two is written
  bool seekable_ = true;
  std::thread thread_;
  std::mutex stateMutex_;
  std::mutex renderMutex_;
  std::condition_variable wake_;
  bool paused_ = true;
  bool quit_ = false;
  std::atomic<std::uint64_t> wakes_{0};
  std::atomic<bool> sleeping_{false};  // the output thread waits for a wake()
  std::atomic<int> error_{0};
  // Output thread, then close().
  std::vector<std::uint8_t> buffer_;
  std::size_t headerInBuffer_ = HeaderBytes;
  std::uint64_t dataBytes_ = 0;
};

}  // namespace

std::unique_ptr<OutputBackend> MakeWavFileOutput(const std::string& path) {
  return std::make_unique<WavFileOutput>(path);
}

}  // namespace sndlib
