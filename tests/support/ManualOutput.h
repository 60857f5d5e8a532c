// An output that renders only when a test asks it to, on the test's own
// thread, which thus plays the output thread: the test decides when each
// block is heard and sees exactly what the layer hands to a device.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "OutputBackend.h"

namespace fixtures {

class ManualOutput final : public sndlib::OutputBackend {
 public:
  bool open(sndlib::RenderFunction render) override {
    render_ = std::move(render);
    return true;
  }
  void pause() override { paused_ = true; }
  bool resume() override {
    paused_ = false;
    return !unavailable_;
  }
  void close() override { render_ = nullptr; }
  bool wake() override { return !unavailable_; }

  // While set, the output behaves as a device that cannot be opened again:
  // wake() and resume() fail, and so does reconnect() to a lost server.
  void setUnavailable(bool unavailable) { unavailable_ = unavailable; }

  // As a sound server's stream whose server went away: lost until
  // reconnect() finds it available.
  void setLostHandler(std::function<void()> handler) override { lostHandler_ = std::move(handler); }
  bool lost() const override { return lost_; }
  bool reconnect() override {
    if (lost_ && !unavailable_) lost_ = false;
    return !lost_;
  }
  void loseServer() {
    lost_ = true;
    if (lostHandler_) lostHandler_();
  }

  // One block of `frames` frames, as a device would ask for it; the frames
  // that carry sound are appended to `heard`.
  std::size_t render(std::size_t frames, std::vector<std::int16_t>* heard = nullptr) {
    block_.resize(frames * 2);
    const std::size_t sound = render_(block_.data(), frames);
    if (heard) heard->insert(heard->end(), block_.begin(), block_.begin() + std::ptrdiff_t(sound * 2));
    return sound;
  }
  const std::vector<std::int16_t>& lastBlock() const { return block_; }
  // Whether the layer holds the output (a device would ask for no block).
  bool paused() const { return paused_; }

 private:
  sndlib::RenderFunction render_;
  std::vector<std::int16_t> block_;
  bool paused_ = false;
  std::atomic<bool> unavailable_{false};  // read on the layer's decoder thread
  std::atomic<bool> lost_{false};
  std::function<void()> lostHandler_;
};

}  // namespace fixtures
