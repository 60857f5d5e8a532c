// One row of the play list: the three texts the list view shows.
#pragma once

#include <string>
#include <string_view>

namespace playlist {

// The size column of a row whose file was not found when it was added.
inline constexpr std::string_view FileNAText = "file N/A";

struct PlayListItem {
  std::string EntryName;  // file name part of the name that was added
  std::string SizeText;   // decimal byte count at the time of adding, or FileNAText
  std::string Folder;     // folder part of the name that was added

  bool operator==(const PlayListItem&) const = default;
};

// The full path of a row: exactly one "/" between folder and name, whatever
// the folder ends with and even when it is empty. A row in "/" gives "//name",
// which the system resolves as "/name".
inline std::string FullPath(const PlayListItem& row) { return row.Folder + "/" + row.EntryName; }

}  // namespace playlist
