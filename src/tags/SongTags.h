// What a song's tags tell of it: title, artists, album and track number.
// Texts are UTF-8; a field the tags do not fill is empty (0 for the track).
#pragma once

#include <string>
#include <vector>

namespace playback {

struct SongTags {
  std::string title;
  std::vector<std::string> artists;  // in the tag's order; none empty
  std::string album;
  int trackNumber = 0;  // from 1; 0 when the tags give none

  bool operator==(const SongTags&) const = default;
};

// `first`, each empty field filled from `second`: tags of one file are taken
// in order of precedence, field by field.
inline SongTags FillGaps(SongTags first, const SongTags& second) {
  if (first.title.empty()) first.title = second.title;
  if (first.artists.empty()) first.artists = second.artists;
  if (first.album.empty()) first.album = second.album;
  if (first.trackNumber == 0) first.trackNumber = second.trackNumber;
  return first;
}

}  // namespace playback
