// One song the layer plays: its voice, the buffer its decoded sound waits
// in, and what the GUI thread reads about it (state, position, level).
//
// The state moves Loaded -> Playing -> Finished (the output played its last
// frame) or -> Stopped (the GUI stopped or freed it). Finished and Stopped
// are both final and exclude each other: whichever thread moves a playing
// channel on first decides, so a stopped song never reports an end.
//
// Ownership: the GUI thread's handle table, and the decoder thread from
// play to release, hold it (shared). The output thread only borrows it: it
// gets it from the decoder thread and gives it back by setting
// `outputReleased`; the decoder thread lets go of it only after that. So a
// channel, its voice and its decoder are never destroyed on the output
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Voice.h"
#include "VoiceBuffer.h"

namespace sndlib {

enum class ChannelState : std::uint8_t { Loaded, Playing, Stopped, Finished };

// How a channel reports its position: a module the tag of the block being
// heard (order and row), a stream the bytes heard so far.
enum class PositionKind : std::uint8_t { BlockTag, BytesHeard };

class Channel {
 public:
  Channel(std::uint32_t handle, PositionKind positionKind, std::unique_ptr<Voice> voice,
          std::size_t bufferBlocks = VoiceBuffer::DefaultBlocks)
      : handle(handle), positionKind(positionKind), voice(std::move(voice)), buffer(bufferBlocks) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  ChannelState currentState() const { return state_.load(std::memory_order_acquire); }
  bool playing() const { return currentState() == ChannelState::Playing; }

  // Loaded -> Playing (GUI). False when it was not loaded.
  bool begin() { return move(ChannelState::Loaded, ChannelState::Playing); }
  // Loaded or Playing -> Stopped (GUI). False when it had ended already.
  bool stop() { return move(ChannelState::Loaded, ChannelState::Stopped) || move(ChannelState::Playing, ChannelState::Stopped); }
  // Playing -> Finished (output thread). False when it was stopped first.
  bool finish() { return move(ChannelState::Playing, ChannelState::Finished); }

  const std::uint32_t handle;
  const PositionKind positionKind;

  // Decoder thread only, once the channel plays (made on the GUI thread).
  std::unique_ptr<Voice> voice;
  VoiceBuffer buffer;

  // Set by the GUI thread: the output skips this channel (SND_ChannelPause).
  std::atomic<bool> paused{false};
  // Written by the output thread, read by the GUI thread.
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint64_t> framesHeard{0};
  std::atomic<std::uint32_t> level{0};  // left peak low word, right high word
  // Set by the output thread when it has let go of the channel for good.
  std::atomic<bool> outputReleased{false};
  // Set by the output thread when it asked the decoder thread to fill the
  // buffer; cleared by the decoder thread when it starts filling.
  std::atomic<bool> refillAsked{false};

  // Decoder thread's own bookkeeping.
  struct DecodingState {
    bool voiceEnded = false;     // the last block is in the buffer
    bool givenToOutput = false;  // handed to the mixer
    bool endReported = false;    // the end callback ran for it
  } decoding;

  // Output thread's own bookkeeping.
  struct OutputState {
    std::size_t frameInBlock = 0;  // frames of the front block already heard
    std::uint64_t framesHeard = 0;
  } output;

 private:
  bool move(ChannelState from, ChannelState to) {
    return state_.compare_exchange_strong(from, to, std::memory_order_acq_rel);
  }

  std::atomic<ChannelState> state_{ChannelState::Loaded};
};

}  // namespace sndlib
