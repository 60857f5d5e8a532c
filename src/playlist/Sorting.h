// Sorting and shuffling the play list.
//
// The list comparison is not an ordering: equal keys answer -1 both ways and
// shuffling answers at random. Standard library sorts are undefined with such
// a comparison (and may run past the ends), so rows are sorted by SortRows, a
// merge sort whose steps do not depend on the answers being consistent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "PlayList.h"
#include "PlayListItem.h"
#include "ShuffleGenerator.h"

namespace playlist {

// What a sort looks at: the first three are the list's first three columns,
// by index; Random is used only while shuffling; the others are what the
// row's file told (PlayList.h).
enum class SortKey { Name = 0, Size = 1, Folder = 2, Random = 3, Title, Artist, Album, Length };
enum class SortDirection { Ascending, Descending };

inline SortDirection Flipped(SortDirection direction) {
  return direction == SortDirection::Ascending ? SortDirection::Descending : SortDirection::Ascending;
}

// The size column as a number. Sizes are compared as signed 64-bit numbers,
// which orders every 32-bit size as a 32-bit comparison would and keeps
// larger files in their true order; a text that is not a decimal number
// (FileNAText) counts as -1, so such rows come before empty files when
// ascending.
std::int64_t SizeNumber(const std::string& sizeText);

// +1 when `first` goes after `second`, else -1; never 0. Names and folders
// compare as unsigned byte strings (capitals before small letters), sizes by
// SizeNumber. Equal keys give -1 in both directions. SortKey::Random ignores
// the direction and draws once from `generator`: 1 gives +1.
int ListCompare(const PlayListItem& first, const PlayListItem& second, SortKey key, SortDirection direction,
                ShuffleGenerator& generator);

// ListCompare of two rows by any key: titles, artists and albums compare as
// names do (an unread row's empty text first when ascending), lengths as
// numbers (an unknown length, -1, first when ascending).
int ListCompare(const ListEntry& first, const ListEntry& second, SortKey key, SortDirection direction,
                ShuffleGenerator& generator);

// Stable bottom-up merge sort (T must be default-constructible and movable).
// `compare(a, b)` > 0 means that a goes after b; it is called afresh for each
// pair, and whatever it answers the sort ends after O(n log n) comparisons
// with every row present exactly once.
template <class T, class Compare>
void SortRows(std::vector<T>& rows, Compare compare) {
  const std::size_t count = rows.size();
  if (count < 2) return;
  std::vector<T> other(count);
  std::vector<T>* from = &rows;
  std::vector<T>* to = &other;
  for (std::size_t width = 1; width < count; width *= 2) {
    for (std::size_t left = 0; left < count; left += 2 * width) {
      const std::size_t middle = std::min(left + width, count);
      const std::size_t right = std::min(left + 2 * width, count);
      std::size_t a = left, b = middle, out = left;
      while (a < middle && b < right) {
        if (compare(std::as_const((*from)[a]), std::as_const((*from)[b])) > 0)
          (*to)[out++] = std::move((*from)[b++]);
        else
          (*to)[out++] = std::move((*from)[a++]);
      }
      while (a < middle) (*to)[out++] = std::move((*from)[a++]);
      while (b < right) (*to)[out++] = std::move((*from)[b++]);
    }
    std::swap(from, to);
  }
  if (from != &rows) rows.swap(*from);
}

// Sorts `rows` by ListCompare.
void SortList(std::vector<PlayListItem>& rows, SortKey key, SortDirection direction, ShuffleGenerator& generator);
// SortList by SortKey::Random; the caller's sort key stays as it was.
void ShuffleList(std::vector<PlayListItem>& rows, ShuffleGenerator& generator);

}  // namespace playlist
