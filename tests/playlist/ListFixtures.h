// Text files in a temporary folder for the play list tests, and rows that
// print readably.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "../support/MpegFixtures.h"
#include "PlayListItem.h"

namespace playlist {

// Rows print as their three texts in failure messages.
inline void PrintTo(const PlayListItem& row, std::ostream* out) {
  *out << "{\"" << row.EntryName << "\", \"" << row.SizeText << "\", \"" << row.Folder << "\"}";
}

}  // namespace playlist

namespace fixtures {

inline std::string writeText(const TempDir& dir, std::string_view name, std::string_view text) {
  return dir.write(name, Bytes(text.begin(), text.end()));
}

inline std::string readText(const std::string& path) {
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace fixtures
