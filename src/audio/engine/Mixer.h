// The mixer: on the output thread, takes what the channels' buffers hold
// and the effect sound, sums them into the output blocks, and keeps each
// channel's position and level for the GUI thread to read.
//
// Real-time rules: render() takes no lock, allocates and frees nothing, reads
// no file and never waits; a channel whose buffer has run dry is silent until
// its sound is there again, and goes on where it was.
//
// No clicks: sound that is heard and then held (the output held, a channel
// paused) fades out over FadeFrames frames of the channel's own before the
// hold takes effect, and fades in over as many when it goes on; a volume
// change moves from the old gain to the new over as many frames. A song
// heard from its first frame, and a song that follows another, are not
// faded: their first samples are theirs. A stop and a seek still cut at
// once.
//
// A channel queued behind another (see Channel.h) starts the moment the
// other one's last frame is taken: the rest of that very block comes from
// it, so the two songs follow each other without a single frame between
// them. Whatever needs another
// thread's work (a refill, a channel to let go of, a song's end to report)
// is passed on through the decoder thread's inbox, whose post never blocks.
//
// Threading: add() comes from the decoder thread, playEffect() from any one
// thread (the GUI's), render() from the output thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Channel.h"
#include "SpscQueue.h"
#include "WakeSignal.h"

namespace sndlib {

// The effect sound: frames of the output format.
using EffectFrames = std::vector<std::int16_t>;

// What the decoder thread is told: the wake-up; whether a song has ended
// (by the output thread, or the GUI thread when it failed the songs playing,
// so that the end is reported before more decoding); whether the output
// could not be opened for the sound there is (by the decoder thread itself,
// when it tried), so that the songs playing end as failed.
struct DecoderInbox {
  WakeSignal wake;
  std::atomic<bool> songEnded{false};
  std::atomic<bool> outputLost{false};
  // Counts the songs that ended, for their order.
  std::atomic<std::uint64_t> ends{0};
};

class Mixer {
 public:
  static constexpr std::size_t MaxChannels = 16;

  explicit Mixer(DecoderInbox& decoder);

  // Decoder thread: the channel's sound is ready to be heard. False when
  // the mixer holds MaxChannels already (try again later).
  bool add(Channel* channel);

  // Plays `frames` from its start over whatever plays; a later call
  // restarts the effect with its frames. They must stay valid as long as
  // the mixer may render.
  void playEffect(const EffectFrames* frames);

  // Any thread: the volume, a gain of 0 (silence) to 1 (the songs' own
  // samples, bit for bit), taken over from the next output block on. The
  // effect sound is scaled with the songs.
  void setGain(double gain);
  double gain() const;

  // GUI thread: holds the output (or lets it go on). Held, what is heard
  // fades out, and then nothing more is taken from the channels (their
  // positions stop) until it is let go; what faded out fades in then.
  void hold(bool held);
  // Holds the output without a fade of its own: for an output that faded
  // what is heard itself (a sound server's, whose buffer is far ahead of
  // what is heard). What goes on afterwards fades in.
  void holdSilently();
  // Any thread: whether a channel was sounding at the end of the last
  // render call, which a hold would fade out.
  bool sounding() const { return sounding_.load(std::memory_order_acquire); }
  // Posted by the output thread once, held, nothing is sounding any more.
  WakeSignal& quiet() { return quiet_; }

  // Output thread: fills `frames` frames of `out` and returns how many of
  // them, from the start, carry sound (the rest is silence). Nothing plays
  // when it returns 0.
  std::size_t render(std::int16_t* out, std::size_t frames);

  // Any thread: how many channels play or wait to follow one (counted by
  // the channels themselves: see Channel::countIn). None: no sound follows
  // until a song is started.
  std::atomic<int>& liveChannels() { return live_; }
  bool idle() const { return live_.load(std::memory_order_acquire) == 0; }

  // Any thread: how many frames that carry sound render() has returned in
  // all, the count each channel's HeardHistory marks are in.
  std::uint64_t outputFrames() const { return outputFrames_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t ChunkFrames = 2048;

  static constexpr std::size_t NoSlot = MaxChannels;

  void takeArrivals();
  void takeEffect();
  std::size_t renderChunk(std::int16_t* out, std::size_t frames);
  // Takes up to `frames` frames of the channel in `slot` into `out` (copied)
  // or `sum` (added), and when it finishes there, of the channel queued
  // behind it; returns how many frames it took in all.
  std::size_t takeSong(std::size_t slot, std::int16_t* out, std::int32_t* sum, std::size_t frames);
  // The same for the one channel in `slot`; `*next` becomes the slot of the
  // channel that took over when this one finished, else NoSlot.
  std::size_t take(std::size_t slot, std::int16_t* out, std::int32_t* sum, std::size_t frames, std::size_t* next);
  // Starts the channel queued behind the one with `handle`; its slot, or
  // NoSlot when none is ready here.
  std::size_t startSuccessor(std::uint32_t handle);
  // Notes where each channel heard in this call is after a chunk, the
  // output having handed on `outputFrame` frames of sound by then.
  void noteChunk(std::uint64_t outputFrame);
  // Publishes positions and levels, and lets go of the channels that were
  // stopped or have finished.
  void finishRender();
  // Scales the first `frames` frames of `out` by the volume, moving on its
  // ramp; nothing to do at full volume.
  void applyGain(std::int16_t* out, std::size_t frames);
  // The gain of the next frame, one step further on the ramp.
  std::uint32_t rampGain();

  // Gains in 1/65536 steps; 65536 is 1.
  static constexpr std::uint32_t UnityGain = 65536;

  DecoderInbox& decoder_;
  std::atomic<std::uint32_t> gain_{UnityGain};
  std::atomic<bool> hold_{false};
  std::atomic<bool> silentHold_{false};
  std::atomic<bool> sounding_{false};
  WakeSignal quiet_;

  // Output thread only: the volume's ramp, from gainFrom_ to gainTarget_;
  // gainNow_ is the gain of the frame last scaled, and rampDone_ counts the
  // ramp's frames done (FadeFrames: none under way).
  std::uint32_t gainNow_ = UnityGain;
  std::uint32_t gainFrom_ = UnityGain;
  std::uint32_t gainTarget_ = UnityGain;
  std::uint32_t rampDone_ = FadeFrames;
  bool held_ = false;          // hold_, for the current render call
  bool heldSilently_ = false;  // silentHold_, for the current render call
  bool quietTold_ = false;     // quiet_ was posted for the current hold
  bool endedInSound_ = false;  // the last render call's last frame carried sound
  SpscQueue<Channel*, MaxChannels> arrivals_;
  std::atomic<const EffectFrames*> requestedEffect_{nullptr};

  // Output thread only.
  std::array<Channel*, MaxChannels> playing_{};
  std::array<bool, MaxChannels> starved_{};  // ran dry during this render call
  std::array<bool, MaxChannels> heard_{};    // took sound during this render call
  std::array<std::uint32_t, MaxChannels> peakLeft_{};
  std::array<std::uint32_t, MaxChannels> peakRight_{};
  // The same for the chunk being rendered.
  std::array<bool, MaxChannels> heardInChunk_{};
  std::array<std::uint32_t, MaxChannels> chunkPeakLeft_{};
  std::array<std::uint32_t, MaxChannels> chunkPeakRight_{};
  std::size_t playingCount_ = 0;
  std::atomic<int> live_{0};
  std::atomic<std::uint64_t> outputFrames_{0};
  // The output frame count at the start of the chunk being rendered, and of
  // the current take() in it.
  std::uint64_t chunkAt_ = 0;
  std::uint64_t takeAt_ = 0;
  const EffectFrames* effect_ = nullptr;
  std::size_t effectPosition_ = 0;  // samples played
  std::array<std::int32_t, ChunkFrames * OutputChannels> sum_{};
};

// A peak sample magnitude (0..32768) as a level of 0..128.
std::uint32_t PeakLevel(std::uint32_t peak);
// Multiplies the samples by `gain` / 65536 (at most 1), rounded.
void ScaleSamples(std::int16_t* samples, std::size_t count, std::uint32_t gain);

}  // namespace sndlib
