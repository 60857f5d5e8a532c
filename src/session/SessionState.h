// What the player keeps of a run for the next one: the play list's rows in
// order (each with what was known of its song, shown until its file is read
// again), the selected row, and the song that played or was held, with the
// frame it was at. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SongFacts.h"

namespace session {

struct SessionRow {
  std::string path;  // the row's full path (playlist::FullPath)
  playlist::SongFacts hint;
  bool operator==(const SessionRow&) const = default;
};

// The song that played or was held: its row (counted over all rows), the
// row's path to check that it is still that row, the frame it was heard at
// (44100 a second) and whether list play was at it.
struct HeldSong {
  int row = -1;
  std::string path;
  std::uint64_t frame = 0;
  bool listPlay = false;
  bool operator==(const HeldSong&) const = default;
};

// The small part, written often: where in the list the user was.
struct SessionPlace {
  int selected = -1;  // counted over all rows; -1 for none
  std::optional<HeldSong> song;  // none when nothing played or was held
  bool operator==(const SessionPlace&) const = default;
};

struct SessionState {
  std::vector<SessionRow> rows;
  SessionPlace place;
  bool operator==(const SessionState&) const = default;
};

}  // namespace session
