// The mixer: sums the voices that play into the output blocks, and keeps
// each channel's position and level for the GUI thread to read.
//
// Threading: play(), playEffect() come from the GUI thread; they hand their
// voice over through a small queue under a mutex held only to push or take.
// render() runs on the output thread. Channel flags, positions and levels are
// atomics, readable from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Voice.h"

namespace sndlib {

struct Channel {
  explicit Channel(std::unique_ptr<Voice> v) : voice(std::move(v)) {}

  // Set by the GUI thread before the channel is handed to the mixer; used by
  // the output thread only afterwards.
  std::unique_ptr<Voice> voice;
  std::atomic<bool> started{false};   // handed to the mixer (GUI)
  std::atomic<bool> paused{false};    // held by SND_ChannelPause (GUI)
  std::atomic<bool> stopped{false};   // stopped or freed (GUI)
  std::atomic<bool> finished{false};  // played to its end (output thread)
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint32_t> level{0};  // left peak low word, right high word

  bool active() const { return started && !stopped && !finished; }
};

// The effect sound: frames of the output format.
using EffectFrames = std::vector<std::int16_t>;

class Mixer {
 public:
  Mixer();

  void play(std::shared_ptr<Channel> channel);
  void playEffect(std::shared_ptr<const EffectFrames> frames);

  // Fills `frames` frames; true while a channel or the effect plays.
  bool render(std::int16_t* out, std::size_t frames);

 private:
  void takeQueued();

  std::mutex queueMutex_;
  std::vector<std::shared_ptr<Channel>> queued_;
  std::shared_ptr<const EffectFrames> queuedEffect_;

  // Output thread only.
  std::vector<std::shared_ptr<Channel>> playing_;
  std::shared_ptr<const EffectFrames> effect_;
  std::size_t effectPos_ = 0;
  std::vector<std::int16_t> voiceBlock_;
  std::vector<std::int32_t> sum_;
};

// A peak sample magnitude (0..32768) as a level of 0..128.
std::uint32_t PeakLevel(std::uint32_t peak);

}  // namespace sndlib
