// The player's volume: a level from 0 to 1 as the user sets it (a slider,
// the desktop's volume), and the gain it gives the sound. The gain is the
// cube of the level, the curve desktop sound mixers use, so that equal
// steps of the level sound like equal steps of loudness: level 1 is gain 1
// (the songs' own samples, bit for bit), 0.5 is gain 0.125 (-18 dB), 0 is
// silence.
#pragma once

#include <algorithm>
#include <cmath>

namespace playback {

// One step of the keys, the mouse wheel and the menu's Louder and Quieter.
inline constexpr double VolumeStep = 0.05;

inline double VolumeGain(double level) {
  level = std::clamp(level, 0.0, 1.0);
  return level * level * level;
}

// The level that gives `gain`.
inline double VolumeLevel(double gain) { return std::cbrt(std::clamp(gain, 0.0, 1.0)); }

}  // namespace playback
