#include "Sorting.h"

#include <charconv>
#include <string_view>

namespace playlist {

namespace {

// std::string compares through char_traits<char>, whose compare works on
// unsigned bytes; spelled out here because the order is part of the format
// the user sees.
int CompareBytes(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int Ordered(int comparison, SortDirection direction) {
  const bool after = direction == SortDirection::Ascending ? comparison > 0 : comparison < 0;
  return after ? 1 : -1;
}

}  // namespace

std::int64_t SizeNumber(const std::string& sizeText) {
  std::int64_t value = 0;
  const char* begin = sizeText.data();
  const char* end = begin + sizeText.size();
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end ? value : -1;
}

int ListCompare(const PlayListItem& first, const PlayListItem& second, SortKey key, SortDirection direction,
                ShuffleGenerator& generator) {
  switch (key) {
    case SortKey::Name:
      return Ordered(CompareBytes(first.EntryName, second.EntryName), direction);
    case SortKey::Size: {
      const std::int64_t a = SizeNumber(first.SizeText), b = SizeNumber(second.SizeText);
      return Ordered(a < b ? -1 : a > b ? 1 : 0, direction);
    }
    case SortKey::Folder:
      return Ordered(CompareBytes(first.Folder, second.Folder), direction);
    case SortKey::Random:
      break;
  }
  return generator.Draw() == 1 ? 1 : -1;
}

void SortList(std::vector<PlayListItem>& rows, SortKey key, SortDirection direction, ShuffleGenerator& generator) {
  SortRows(rows, [&](const PlayListItem& a, const PlayListItem& b) {
    return ListCompare(a, b, key, direction, generator);
  });
}

void ShuffleList(std::vector<PlayListItem>& rows, ShuffleGenerator& generator) {
  SortList(rows, SortKey::Random, SortDirection::Ascending, generator);
}

}  // namespace playlist
