// How list play goes on from one song to the next: in the list's order or
// shuffled, and whether the song or the whole list comes round again.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace playback {

enum class Repeat : std::uint8_t { None, Song, List };

struct PlayMode {
  Repeat repeat = Repeat::None;
  // List play takes the rows in a random order, each once before any comes
  // again; the list itself keeps its order.
  bool shuffle = false;
  bool operator==(const PlayMode&) const = default;
};

// The settings' words for the repeat modes: "None", "Song", "List".
constexpr std::string_view RepeatName(Repeat repeat) {
  switch (repeat) {
    case Repeat::Song: return "Song";
    case Repeat::List: return "List";
    case Repeat::None: break;
  }
  return "None";
}

constexpr std::optional<Repeat> RepeatNamed(std::string_view name) {
  for (Repeat repeat : {Repeat::None, Repeat::Song, Repeat::List})
    if (RepeatName(repeat) == name) return repeat;
  return std::nullopt;
}

}  // namespace playback
