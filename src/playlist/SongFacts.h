// What reading a song's file tells of it beyond its name: the texts of its
// tags and its length. Texts are UTF-8; a field the file does not give is
// empty, a length not known is -1.
#pragma once

#include <cstdint>
#include <string>

namespace playlist {

struct SongFacts {
  std::string title;
  std::string artist;  // the song's artists, joined with ", "
  std::string album;
  std::int64_t lengthMs = -1;  // the time the song plays, in milliseconds

  bool operator==(const SongFacts&) const = default;
};

// A row of the play list, named for as long as the list lives: the id stays
// with the row through sorts, moves and the deletion of other rows, and is
// never given to another row. 0 names no row.
using RowId = std::uint64_t;

}  // namespace playlist
