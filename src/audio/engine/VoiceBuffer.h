// The buffer between a voice's decoding and the output: a ring of blocks of
// the output format (44100 Hz, 16-bit stereo) that one thread fills and one
// other thread empties, without a lock. About two seconds of sound fit.
//
// Each block carries, besides its frames, the tag the voice gave for it (a
// module's order and row at the block's start) and whether the voice ended
// with it, so that the output side can tell where the sound it plays comes
// from and when the song is over.
//
// Threading: writable()/commit() are called by the filling thread only (the
// decoder thread), front()/pop() by the emptying thread only (the output
// thread); size() and full() from either.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Voice.h"

namespace sndlib {

class VoiceBuffer {
 public:
  static constexpr std::size_t BlockFrames = 1024;
  // 86 blocks of 1024 frames: 2 s. The mixer wakes the decoder when a buffer
  // is half empty, so a song that plays wakes the decoder about once a
  // second; what is decoded ahead costs 350 KB a song.
  static constexpr std::size_t DefaultBlocks = 86;

  struct Block {
    std::array<std::int16_t, BlockFrames * OutputChannels> samples;
    std::uint32_t frames = 0;  // 0..BlockFrames; fewer only in the last block
    bool last = false;         // the voice ended with this block
    std::uint64_t tag = 0;     // the voice's position for this block
    std::uint64_t frame = 0;   // the song's frame where the block starts
    std::uint32_t epoch = 0;   // the seek it was decoded after (see Channel.h)
  };

  explicit VoiceBuffer(std::size_t blocks = DefaultBlocks);
  VoiceBuffer(const VoiceBuffer&) = delete;
  VoiceBuffer& operator=(const VoiceBuffer&) = delete;

  std::size_t capacity() const { return capacity_; }
  // Blocks filled and not yet emptied.
  std::size_t size() const;
  bool full() const { return size() == capacity_; }

  // Filling side: the next free block (its old content is stale), or nullptr
  // when the buffer is full; commit() hands it to the emptying side.
  Block* writable();
  void commit();

  // Emptying side: the oldest filled block, or nullptr when there is none;
  // pop() gives it back to the filling side.
  const Block* front() const;
  void pop();

 private:
  std::size_t capacity_;
  std::unique_ptr<Block[]> blocks_;
  // Counts of blocks committed and popped since the start; each is written
  // by one side only. Kept apart so that the two sides do not share a cache
  // line for them.
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
};

}  // namespace sndlib
