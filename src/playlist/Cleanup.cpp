#include "Cleanup.h"

#include <string_view>
#include <unordered_map>

#include "Names.h"

namespace playlist {

std::vector<bool> DuplicateMarks(std::span<const PlayListItem> rows) {
  // Visiting the rows in order and deleting one while its name is still held
  // by more than one remaining row leaves the last of each group; counting
  // the names once and counting down on each visit gives the same marks.
  std::unordered_map<std::string_view, std::size_t> remaining;
  remaining.reserve(rows.size());
  for (const auto& row : rows) ++remaining[row.EntryName];
  std::vector<bool> marks(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) marks[i] = --remaining[rows[i].EntryName] > 0;
  return marks;
}

std::vector<bool> UnavailableMarks(std::span<const PlayListItem> rows) {
  // FileSizeOf is -1 for anything but a regular file, 0 for an empty one.
  std::vector<bool> marks(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) marks[i] = FileSizeOf(FullPath(rows[i])) <= 0;
  return marks;
}

std::size_t RemoveMarked(std::vector<PlayListItem>& rows, const std::vector<bool>& marks) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i < marks.size() && marks[i]) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  const std::size_t removed = rows.size() - kept;
  rows.erase(rows.begin() + std::ptrdiff_t(kept), rows.end());
  return removed;
}

std::size_t RemoveDuplicates(std::vector<PlayListItem>& rows) { return RemoveMarked(rows, DuplicateMarks(rows)); }

std::size_t RemoveUnavailable(std::vector<PlayListItem>& rows) { return RemoveMarked(rows, UnavailableMarks(rows)); }

}  // namespace playlist
