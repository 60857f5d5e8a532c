// An output paced like a sound device: a thread of its own asks for a block
// every block's time, whether or not sound is ready, and keeps every frame
// it was given, silence included. Unlike the WAV writer, which writes only
// the frames with sound, it shows a gap between two songs as the silence a
// listener would hear.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "OutputBackend.h"
#include "Voice.h"

namespace fixtures {

class PacedOutput final : public sndlib::OutputBackend {
 public:
  using Samples = std::vector<std::int16_t>;
  using Clock = std::chrono::steady_clock;
  // Called on the output thread after each block with the block, its frames
  // with sound, and when it was rendered.
  using BlockObserver = std::function<void(const std::int16_t* block, std::size_t frames, std::size_t sound,
                                           Clock::time_point at)>;

  // Blocks of `blockFrames` frames, `speed` times as often as a device at
  // 44100 Hz would ask for them.
  explicit PacedOutput(std::size_t blockFrames = 1024, double speed = 1.0, BlockObserver observer = nullptr)
      : blockFrames_(blockFrames),
        period_(std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(blockFrames) / sndlib::OutputRate / speed))),
        observer_(std::move(observer)) {}
  ~PacedOutput() override { close(); }

  bool open(sndlib::RenderFunction render) override {
    render_ = std::move(render);
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void pause() override {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  bool resume() override {
    {
      std::lock_guard lock(mutex_);
      paused_ = false;
    }
    changed_.notify_all();
    return true;
  }
  void close() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // What was heard, from the first block with sound to the last frame with
  // sound: the songs back to back, with whatever silence came between them.
  Samples heard() const {
    std::lock_guard lock(mutex_);
    std::size_t first = blocks_.size(), last = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i] == 0) continue;
      first = std::min(first, i);
      last = i;
    }
    if (first == blocks_.size()) return {};
    const std::size_t from = first * blockFrames_ * 2, to = (last * blockFrames_ + blocks_[last]) * 2;
    return Samples(recording_.begin() + std::ptrdiff_t(from), recording_.begin() + std::ptrdiff_t(to));
  }
  // Blocks rendered so far.
  std::size_t blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
  }

 private:
  void run() {
    Samples block(blockFrames_ * 2);
    Clock::time_point next = Clock::now();
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (paused_) {
        changed_.wait(lock, [this] { return quit_ || !paused_; });
        next = Clock::now();
        continue;
      }
      lock.unlock();
      const std::size_t sound = render_(block.data(), blockFrames_);
      const Clock::time_point at = Clock::now();
      if (observer_) observer_(block.data(), blockFrames_, sound, at);
      lock.lock();
      recording_.insert(recording_.end(), block.begin(), block.end());
      blocks_.push_back(sound);
      // A device that fell behind does not make up for it in a burst.
      next = std::max(next + period_, at);
      changed_.wait_until(lock, next, [this] { return quit_; });
    }
  }

  const std::size_t blockFrames_;
  const Clock::duration period_;
  BlockObserver observer_;
  sndlib::RenderFunction render_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = true;  // a device starts paused
  bool quit_ = false;
  Samples recording_;
  std::vector<std::size_t> blocks_;  // frames with sound, per block
  std::thread thread_;
};

}  // namespace fixtures
