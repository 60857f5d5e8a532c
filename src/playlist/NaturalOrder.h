// The order of file names as people read them: a run of digits is one
// number ("2 x" before "10 x", "track9" before "track10"), and ASCII letters
// are the same in either case. Bytes beyond ASCII (UTF-8) compare as bytes,
// unsigned.
//
// The order is total: names that differ never compare equal. Three keys
// decide in turn:
//  1. the names as sequences of numbers and single characters, letters
//     folded to small; a number sorts where a digit would, between "/" and
//     ":", and numbers compare by value;
//  2. for equal values, the digit runs' lengths, shorter first ("1" before
//     "01"), first difference deciding;
//  3. the bytes themselves ("A" before "a").
// So it is a strict weak ordering and std::sort may use it.
#pragma once

#include <compare>
#include <string_view>

namespace playlist {

std::strong_ordering NaturalCompare(std::string_view a, std::string_view b);

inline bool NaturalLess(std::string_view a, std::string_view b) { return NaturalCompare(a, b) < 0; }

}  // namespace playlist
