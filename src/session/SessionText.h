// The two files of a session as text. The rows file: a first line naming the
// format and its version, the list's generation (a number the place file
// names, so that a place is only taken with the rows it was written for),
// the count of rows, one line a row, and an end line. The place file: the
// same kind of first line, the generation, the selected row, the song and
// its path, an end line. Fields are separated by tabs; a backslash, a tab, a
// line feed and a carriage return in a text are written "\\", "\t", "\n",
// "\r". Anything else (a file cut short, another format, a line longer than
// any written) reads as nothing. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SessionState.h"

namespace session {

inline constexpr std::string_view RowsMagic = "korvalen session rows 1";
inline constexpr std::string_view PlaceMagic = "korvalen session place 1";

// A text of a hint longer than this is cut (at a character's start): the
// hint is only shown until the file is read again.
inline constexpr std::size_t HintTextLimit = 4096;
// No line written is longer: a path is shorter than 4096 bytes, and the
// hint's texts are cut.
inline constexpr std::size_t LineLimit = 64 * 1024;

struct RowsPart {
  std::uint64_t generation = 0;
  std::vector<SessionRow> rows;
};
struct PlacePart {
  std::uint64_t generation = 0;
  SessionPlace place;
};

std::string RowsText(const std::vector<SessionRow>& rows, std::uint64_t generation);
std::optional<RowsPart> ParseRows(std::string_view text);
std::string PlaceText(const SessionPlace& place, std::uint64_t generation);
std::optional<PlacePart> ParsePlace(std::string_view text);

}  // namespace session
