// Removing duplicate and unavailable entries from the play list. Each works in
// time linear in the number of rows; the "Marks" forms tell which rows go, for
// a view that deletes its own rows.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "PlayListItem.h"

namespace playlist {

// True for every row whose EntryName (whole, case-sensitive; folders are not
// compared) appears again further down: of each group of equal names only the
// last in list order stays.
std::vector<bool> DuplicateMarks(std::span<const PlayListItem> rows);
// True for every row whose full path is not an existing regular file of at
// least one byte at this moment. SizeText is not looked at; each row's file
// is looked up once.
std::vector<bool> UnavailableMarks(std::span<const PlayListItem> rows);

// Deletes the marked rows; the others keep their order. Returns how many went.
std::size_t RemoveMarked(std::vector<PlayListItem>& rows, const std::vector<bool>& marks);

std::size_t RemoveDuplicates(std::vector<PlayListItem>& rows);
std::size_t RemoveUnavailable(std::vector<PlayListItem>& rows);

}  // namespace playlist
