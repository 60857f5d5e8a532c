// The decoder thread: decodes every playing or queued channel ahead of the
// output into its buffer, moves a channel's voice when it is sought, hands
// a channel to the mixer once enough of it is ready, starts a queued
// channel whose song before it ended before the mixer had it, reports the
// end of each song that played to its end once it is heard (or failed
// because the output could not be opened), and lets go of the channels that
// the output has released (so their voices, decoders and files are closed
// here, never on the output thread).
//
// It sleeps while every buffer is full and nothing happened: the mixer
// wakes it when a buffer is half empty, a channel was released or a song
// ended; the GUI thread when a channel starts, stops or is sought.
//
// A read that stalls (a slow network share) holds up this thread only: the
// output goes on with silence, and the song continues where it was once the
// read returns. Destroying the object waits for such a read to return.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Channel.h"
#include "Mixer.h"

namespace sndlib {

class DecodeThread {
 public:
  // Called on this thread with the handle of a channel that played to its
  // end or failed, once per such channel.
  using EndFunction = std::function<void(std::uint32_t handle)>;
  // Called on this thread after new sound was put into a buffer, so that an
  // output waiting for sound renders again. False when the output could not
  // be opened for it: the songs playing then end as failed.
  using SoundFunction = std::function<bool()>;
  // How many output frames are still to be heard before the channel's last
  // one is (an output with a buffer of its own plays it later); 0 once it
  // is heard. A song's end is told then, not when it was rendered.
  // NeverHeard: not before the next wake() (the output is held).
  using UnheardFunction = std::function<std::uint64_t(const Channel& channel)>;
  static constexpr std::uint64_t NeverHeard = ~std::uint64_t{0};

  // Blocks decoded before a channel is handed to the mixer: 93 ms, so that
  // a song starts without running dry at once.
  static constexpr std::size_t PrefillBlocks = 4;

  DecodeThread(Mixer& mixer, DecoderInbox& inbox, EndFunction onEnd, SoundFunction onSound,
               UnheardFunction unheard = nullptr);
  ~DecodeThread();
  DecodeThread(const DecodeThread&) = delete;
  DecodeThread& operator=(const DecodeThread&) = delete;

  // GUI thread: the channel (already moved to Playing, or to Queued with its
  // predecessor set) starts decoding.
  void play(std::shared_ptr<Channel> channel);
  // Any thread: something changed (a channel stopped, say).
  void wake() { inbox_.wake.post(); }

 private:
  void run();
  // Fills the channel's buffer as far as it goes; true when it did work.
  bool fill(Channel& channel);
  // Moves the channel's voice when a seek was asked for; true when one was.
  bool seek(Channel& channel);
  void handOver(Channel& channel);
  void soundReady();
  void reportEnd(Channel& channel);
  // Tells the ends heard; the frames until the next end to tell is heard,
  // 0 when none waits.
  std::uint64_t reportEnds();
  // Starts the queued channels whose song before them has finished.
  void startSuccessors();
  // The output could not be opened: the songs playing end as failed.
  void failPlaying();

  Mixer& mixer_;
  DecoderInbox& inbox_;
  EndFunction onEnd_;
  SoundFunction onSound_;
  UnheardFunction unheard_;
  std::atomic<bool> quit_{false};

  std::mutex arrivalsMutex_;  // GUI thread and this thread, briefly
  std::vector<std::shared_ptr<Channel>> arrivals_;

  std::vector<std::shared_ptr<Channel>> channels_;  // this thread only
  std::vector<Channel*> ended_;                     // reportEnds()' own, kept for its room
  std::thread thread_;
};

}  // namespace sndlib
