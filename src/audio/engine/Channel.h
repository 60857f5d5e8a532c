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

#include "HeardHistory.h"
#include "Voice.h"
#include "VoiceBuffer.h"

namespace sndlib {

// The length of a fade, in frames (5 ms): what is heard and then held (the
// output held, the channel paused) fades out over it, and fades in over it
// when it goes on; a volume change moves over it from the old gain to the
// new.
inline constexpr std::uint32_t FadeFrames = 220;

enum class ChannelState : std::uint8_t { Loaded, Queued, Playing, Stopped, Finished, Failed };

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
  bool queued() const { return currentState() == ChannelState::Queued; }
  // Counts the channel in `live` while it is decodable. Before it plays.
  void countIn(std::atomic<int>* live) { liveCount_ = live; }
  // Decoded ahead: playing, or waiting to follow another song.
  bool decodable() const {
    const ChannelState state = currentState();
    return state == ChannelState::Playing || state == ChannelState::Queued;
  }

  // Loaded -> Playing (GUI). False when it was not loaded.
  bool begin() { return move(ChannelState::Loaded, ChannelState::Playing); }
  // Loaded -> Queued (GUI), before the decoder thread is given the channel.
  bool queue() { return move(ChannelState::Loaded, ChannelState::Queued); }
  // Queued -> Playing (any thread: the output as the song before it ends,
  // the decoder thread when that song ended before this one was ready, the
  // GUI to start it at once). False when it was not queued any more.
  bool startQueued() { return move(ChannelState::Queued, ChannelState::Playing); }
  // Loaded, Queued or Playing -> Stopped (GUI). False when it had ended
  // already.
  bool stop() {
    return move(ChannelState::Loaded, ChannelState::Stopped) || move(ChannelState::Queued, ChannelState::Stopped) ||
           move(ChannelState::Playing, ChannelState::Stopped);
  }
  // Playing -> Finished (output thread) as the `order`th song to end,
  // counted from 1. False when it was stopped first.
  bool finish(std::uint64_t order) { return end(ChannelState::Finished, order); }
  // Playing -> Failed (the decoder or GUI thread, whichever found that the
  // output cannot play).
  bool fail(std::uint64_t order) { return end(ChannelState::Failed, order); }
  // Where the channel's end comes among all ends; 0 until it has ended (an
  // instant after its state says so).
  std::uint64_t endOrder() const { return endOrder_.load(std::memory_order_acquire); }
  // Finished or Failed: the end is told to the caller.
  bool ended() const {
    const ChannelState state = currentState();
    return state == ChannelState::Finished || state == ChannelState::Failed;
  }

  const std::uint32_t handle;
  const PositionKind positionKind;

  // The channel this one follows when queued (its handle; 0: none). Set by
  // the GUI thread before the decoder thread is given the channel, never
  // changed afterwards: the output thread compares it with the handle of
  // the channel that finishes.
  std::uint32_t after = 0;
  // That channel itself, so that the decoder thread can start this one when
  // the channel it follows finished before this one reached the output.
  // Decoder thread only once the channel is queued; let go of as soon as
  // this one is no longer queued, so songs do not hold on to each other.
  std::shared_ptr<Channel> predecessor;

  // Decoder thread only, once the channel plays (made on the GUI thread).
  std::unique_ptr<Voice> voice;
  VoiceBuffer buffer;

  // Set by the GUI thread: the output skips this channel (SND_ChannelPause).
  std::atomic<bool> paused{false};
  // Written by the output thread, read by the GUI thread.
  std::atomic<std::uint64_t> position{0};
  std::atomic<std::uint64_t> framesHeard{0};
  std::atomic<std::uint32_t> level{0};  // left peak low word, right high word
  // The same, block by block, for an output that plays them later.
  HeardHistory heard;
  // Written by the output thread before the channel finishes: the mixer's
  // output frame count just after the song's last frame. The end is heard
  // once the output has played that far.
  std::atomic<std::uint64_t> lastFrameAt{0};
  // Set by the output thread when it has let go of the channel for good.
  std::atomic<bool> outputReleased{false};
  // Set by the output thread when it asked the decoder thread to fill the
  // buffer; cleared by the decoder thread when it starts filling.
  std::atomic<bool> refillAsked{false};

  // Seeking. The GUI thread stores the target, then counts the request
  // (release). The decoder thread moves the voice and tells where it
  // landed, then publishes the request's number as the epoch of the sound
  // that follows, then answers the request (also when the voice could not
  // seek: the epoch then stays). Every block carries the epoch it was
  // decoded in; the output hears nothing of the channel while a request is
  // not answered, and then drops blocks of an epoch older than the
  // channel's, so the first frame heard after a seek is the voice's frame
  // at the target.
  std::atomic<std::uint64_t> seekTarget{0};  // PackSeek(): kind in the top bit
  std::atomic<std::uint32_t> seekRequests{0};
  // Set with a request (GUI thread): the place sought fades in, as the
  // output faded the old one out (a sound server's does).
  std::atomic<bool> seekFadesIn{false};
  std::atomic<std::uint32_t> seekAnswered{0};
  std::atomic<std::uint32_t> epoch{0};
  std::atomic<std::uint64_t> seekLanded{0};     // frame of the last seek done
  std::atomic<std::uint64_t> seekLandedTag{0};  // the voice's position there
  // Written by the output thread: the epoch of the sound heard.
  std::atomic<std::uint32_t> heardEpoch{0};

  static std::uint64_t PackSeek(const Voice::SeekTarget& target) {
    const std::uint64_t order = target.kind == Voice::SeekTarget::Kind::Order ? std::uint64_t(1) << 63 : 0;
    return order | (target.value & ~(std::uint64_t(1) << 63));
  }
  static Voice::SeekTarget UnpackSeek(std::uint64_t packed) {
    const bool order = (packed >> 63) != 0;
    return {order ? Voice::SeekTarget::Kind::Order : Voice::SeekTarget::Kind::Frame, packed & ~(std::uint64_t(1) << 63)};
  }
  // True when epoch `a` came before epoch `b` (request counts wrap).
  static bool EpochBefore(std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) < 0; }

  // Decoder thread's own bookkeeping.
  struct DecodingState {
    bool voiceEnded = false;     // the last block is in the buffer
    bool givenToOutput = false;  // handed to the mixer
    bool endReported = false;    // the end callback ran for it
    std::uint64_t frame = 0;     // the voice's frame at its next render
    std::uint32_t epoch = 0;     // the epoch of the blocks it decodes
  } decoding;

  // Output thread's own bookkeeping.
  struct OutputState {
    std::size_t frameInBlock = 0;  // frames of the front block already heard
    std::uint64_t framesHeard = 0;
    std::uint32_t epoch = 0;  // of the sound last heard
    // The fade's level, 0 (silent) to FadeFrames (the song's own samples).
    // It falls only while the channel is sounding (the last frame taken goes
    // on into the next one), so a song that was never heard, or whose buffer
    // ran dry, is not faded in either.
    std::uint32_t fade = FadeFrames;
    bool sounding = false;
  } output;


 private:
  bool move(ChannelState from, ChannelState to) {
    const bool wasLive = from == ChannelState::Playing || from == ChannelState::Queued;
    const bool live = to == ChannelState::Playing || to == ChannelState::Queued;
    if (!state_.compare_exchange_strong(from, to, std::memory_order_acq_rel)) return false;
    if (liveCount_ && live != wasLive) liveCount_->fetch_add(live ? 1 : -1, std::memory_order_acq_rel);
    return true;
  }
  // Only the thread that ended the channel tells when, so that ends are told
  // in the order they happened.
  bool end(ChannelState to, std::uint64_t order) {
    if (!move(ChannelState::Playing, to)) return false;
    endOrder_.store(order, std::memory_order_release);
    return true;
  }

  std::atomic<ChannelState> state_{ChannelState::Loaded};
  std::atomic<std::uint64_t> endOrder_{0};
  std::atomic<int>* liveCount_ = nullptr;
};

}  // namespace sndlib
