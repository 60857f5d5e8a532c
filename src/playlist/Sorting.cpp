#include "Sorting.h"

#include <charconv>
#include <string_view>

namespace playlist {

namespace {

// Texts order by unsigned byte value, a proper prefix first: what
// char_traits<char>::compare (memcmp) gives.
int CompareBytes(std::string_view a, std::string_view b) { return a.compare(b); }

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
      return generator.Draw() == 1 ? 1 : -1;
    default:
      return -1;  // a bare row has no facts: they are equal
  }
}

int ListCompare(const ListEntry& first, const ListEntry& second, SortKey key, SortDirection direction,
                ShuffleGenerator& generator) {
  const RowFacts& a = first.facts;
  const RowFacts& b = second.facts;
  switch (key) {
    case SortKey::Title:
      return Ordered(CompareBytes(a.title(), b.title()), direction);
    case SortKey::Artist:
      return Ordered(CompareBytes(a.artist(), b.artist()), direction);
    case SortKey::Album:
      return Ordered(CompareBytes(a.album(), b.album()), direction);
    case SortKey::Length:
      return Ordered(a.lengthMs() < b.lengthMs() ? -1 : a.lengthMs() > b.lengthMs() ? 1 : 0, direction);
    default:
      return ListCompare(first.item, second.item, key, direction, generator);
  }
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
