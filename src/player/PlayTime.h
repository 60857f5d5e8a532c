// The times the window writes on its bars: how much of a song was heard and
// how long it is ("1:23 / 4:56"), and where list play is in the list
// ("3 / 12 · 48:10"). Minutes and seconds, hours too from an hour on;
// seconds are counted down to the whole second, so that a song heard to its
// end shows its length twice.
#pragma once

#include <cstdint>
#include <string>

namespace playback {

// "m:ss", or "h:mm:ss" from an hour; "" for a negative time (not known).
std::string ClockText(std::int64_t ms);
// "heard / length", or the time heard alone while the length is not known
// (negative).
std::string SongTimeText(std::int64_t heardMs, std::int64_t lengthMs);
// "row / rows", and " · " and the list's length once it is known (not
// negative). `row` counts from 1.
std::string ListPlaceText(std::int64_t row, std::int64_t rows, std::int64_t listMs);

}  // namespace playback
