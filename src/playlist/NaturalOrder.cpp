#include "NaturalOrder.h"

#include <cstddef>

namespace playlist {
namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

unsigned char Folded(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

unsigned char At(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

// The end of the digit run that starts at `i`.
std::size_t RunEnd(std::string_view text, std::size_t i) {
  while (i < text.size() && IsDigit(At(text, i))) ++i;
  return i;
}

// Two digit runs by value: without their leading zeros, the longer is the
// larger, and runs of one length compare digit by digit.
std::strong_ordering ByValue(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering NaturalCompare(std::string_view a, std::string_view b) {
  // The first difference of the second key, kept while the first key is
  // still equal.
  std::strong_ordering lengths = std::strong_ordering::equal;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = At(a, i), cb = At(b, j);
    const bool numberA = IsDigit(ca), numberB = IsDigit(cb);
    if (numberA && numberB) {
      const std::size_t endA = RunEnd(a, i), endB = RunEnd(b, j);
      if (const auto order = ByValue(a.substr(i, endA - i), b.substr(j, endB - j)); order != 0) return order;
      if (lengths == 0) lengths = (endA - i) <=> (endB - j);
      i = endA;
      j = endB;
      continue;
    }
    // A number stands where its first digit would: every other character
    // is below "0" or above "9".
    const unsigned char keyA = numberA ? '0' : Folded(ca), keyB = numberB ? '0' : Folded(cb);
    if (keyA != keyB) return keyA <=> keyB;
    ++i;
    ++j;
  }
  // One name is a prefix of the other in the first key: the shorter first.
  if (i < a.size() || j < b.size()) return (a.size() - i) <=> (b.size() - j);
  if (lengths != 0) return lengths;
  return a.compare(b) <=> 0;
}

}  // namespace playlist
