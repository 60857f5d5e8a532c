// The source of the shuffle's random answers.
#pragma once

#include <cstdint>

namespace playlist {

// The shuffle's source of 0 and 1: a 32-bit linear congruential generator
// that starts at 0 and is never seeded, so the same list shuffled the same
// way after each start gives the same orders.
class ShuffleGenerator {
 public:
  static constexpr std::uint32_t Multiplier = 134775813u;

  // state := state * 134775813 + 1 (mod 2^32); the result is the top bit of
  // the new state.
  int Draw() {
    state_ = state_ * Multiplier + 1u;
    return int(state_ >> 31);
  }
  std::uint32_t State() const { return state_; }
  void Reset() { state_ = 0; }

 private:
  std::uint32_t state_ = 0;
};

}  // namespace playlist
