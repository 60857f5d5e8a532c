// What the output thread handed on of one channel, block by block: where
// the channel was and how loud, as of each output frame. An output with a
// buffer of its own (a sound server's) plays a block a second or so after
// it was rendered; the GUI thread looks back by that delay here to show
// what is heard now, not what was written.
//
// Lock-free: one writer (the output thread), any number of readers. Each
// mark is guarded by a sequence number (odd while it is written); a reader
// that finds it changed reads it again.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sndlib {

class HeardHistory {
 public:
  // About three seconds of device blocks (2048 frames): longer than any
  // output's delay.
  static constexpr std::size_t Marks = 64;

  struct Mark {
    std::uint64_t outputFrame = 0;  // the output's frame count after this block
    std::uint64_t framesHeard = 0;  // the channel's, then
    std::uint64_t position = 0;     // the channel's position, then
    std::uint32_t level = 0;        // the block's peaks
    std::uint32_t epoch = 0;        // the seek epoch of its sound
    // Filled by at(): how many of the channel's frames of the next block,
    // of the same epoch, are heard by the frame asked for.
    std::uint64_t since = 0;
  };

  // Output thread.
  void note(const Mark& mark) {
    const std::uint64_t n = count_.load(std::memory_order_relaxed);
    Slot& slot = slots_[n % Marks];
    const std::uint32_t seq = slot.seq.load(std::memory_order_relaxed);
    slot.seq.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot.outputFrame.store(mark.outputFrame, std::memory_order_relaxed);
    slot.framesHeard.store(mark.framesHeard, std::memory_order_relaxed);
    slot.position.store(mark.position, std::memory_order_relaxed);
    slot.level.store(mark.level, std::memory_order_relaxed);
    slot.epoch.store(mark.epoch, std::memory_order_relaxed);
    slot.seq.store(seq + 2, std::memory_order_release);
    count_.store(n + 1, std::memory_order_release);
  }

  // The latest mark at or before output frame `frame`, with how far into
  // the next block the channel is by then; the oldest one kept when all are
  // later but some were overwritten; none when nothing of the channel had
  // been handed on by then.
  std::optional<Mark> at(std::uint64_t frame) const {
    const std::uint64_t n = count_.load(std::memory_order_acquire);
    const std::uint64_t kept = n < Marks ? n : Marks;
    std::optional<Mark> oldest;
    for (std::uint64_t i = 0; i < kept; ++i) {
      std::optional<Mark> mark = read(slots_[(n - 1 - i) % Marks]);
      if (!mark) {
        // Being overwritten: the writer has gone round the ring past here.
        break;
      }
      if (mark->outputFrame <= frame) {
        // The next block's frames are heard one per output frame, as far as
        // it had any of them.
        const std::optional<Mark>& next = oldest;
        if (next && next->epoch == mark->epoch && next->framesHeard > mark->framesHeard)
          mark->since = std::min(frame - mark->outputFrame, next->framesHeard - mark->framesHeard);
        return mark;
      }
      oldest = mark;
    }
    return n > Marks ? oldest : std::nullopt;
  }

 private:
  struct Slot {
    std::atomic<std::uint32_t> seq{0};
    std::atomic<std::uint64_t> outputFrame{0};
    std::atomic<std::uint64_t> framesHeard{0};
    std::atomic<std::uint64_t> position{0};
    std::atomic<std::uint32_t> level{0};
    std::atomic<std::uint32_t> epoch{0};
  };

  static std::optional<Mark> read(const Slot& slot) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::uint32_t before = slot.seq.load(std::memory_order_acquire);
      if (before & 1) continue;
      Mark mark{slot.outputFrame.load(std::memory_order_relaxed), slot.framesHeard.load(std::memory_order_relaxed),
                slot.position.load(std::memory_order_relaxed), slot.level.load(std::memory_order_relaxed),
                slot.epoch.load(std::memory_order_relaxed)};
      std::atomic_thread_fence(std::memory_order_acquire);
      if (slot.seq.load(std::memory_order_relaxed) == before) return mark;
    }
    return std::nullopt;
  }

  std::array<Slot, Marks> slots_{};
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace sndlib
