#include "PlayList.h"

#include <algorithm>
#include <cassert>

namespace playlist {

namespace {

const std::string NoMark;

}  // namespace

RowFacts::RowFacts(const SongFacts& facts)
    : titleSize_(std::uint32_t(facts.title.size())),
      artistSize_(std::uint32_t(facts.artist.size())),
      lengthMs_(facts.lengthMs) {
  texts_.reserve(facts.title.size() + facts.artist.size() + facts.album.size());
  texts_.append(facts.title).append(facts.artist).append(facts.album);
}

SongFacts RowFacts::Expanded() const {
  return {std::string(title()), std::string(artist()), std::string(album()), lengthMs_};
}

void PlayList::Reindex() const {
  if (byIdValid_) return;
  byId_.clear();
  byId_.reserve(rows_.size());
  for (std::size_t i = 0; i < rows_.size(); ++i) byId_.emplace_back(rows_[i].id, std::uint32_t(i));
  std::sort(byId_.begin(), byId_.end());
  byIdValid_ = true;
}

const ListEntry* PlayList::Find(RowId id) const {
  Reindex();
  const auto it = std::lower_bound(byId_.begin(), byId_.end(), std::pair<RowId, std::uint32_t>(id, 0));
  if (it == byId_.end() || it->first != id) return nullptr;
  return &rows_[it->second];
}

int PlayList::IndexOf(RowId id) const {
  const ListEntry* entry = Find(id);
  if (!entry) return -1;
  const auto position = std::uint32_t(entry - rows_.data());
  if (!filtered_) return int(position);
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), position);
  return it != shown_.end() && *it == position ? int(it - shown_.begin()) : -1;
}

std::vector<PlayListItem> PlayList::Rows() const {
  std::vector<PlayListItem> rows;
  rows.reserve(std::size_t(Count()));
  for (int i = 0; i < Count(); ++i) rows.push_back(Row(i));
  return rows;
}

int PlayList::ShownAmong(std::span<const PlayListItem> items) const {
  if (!filtered_) return int(items.size());
  ListEntry probe;
  int shown = 0;
  for (const PlayListItem& item : items) {
    probe.item = item;
    shown += filter_(probe) ? 1 : 0;
  }
  return shown;
}

std::vector<RowId> PlayList::Append(std::vector<PlayListItem>&& items) {
  std::vector<RowId> ids;
  ids.reserve(items.size());
  // Room grows by a quarter at least, so that many small batches do not
  // each move every row, and a large list wastes little.
  const std::size_t needed = rows_.size() + items.size();
  if (needed > rows_.capacity()) rows_.reserve(std::max(needed, rows_.capacity() + rows_.capacity() / 4));
  for (PlayListItem& item : items) {
    ListEntry& entry = rows_.emplace_back();
    entry.id = nextId_++;
    entry.item = std::move(item);
    ids.push_back(entry.id);
    const auto position = std::uint32_t(rows_.size() - 1);
    if (byIdValid_) byId_.emplace_back(entry.id, position);
    if (filtered_ && filter_(entry)) shown_.push_back(position);
  }
  items.clear();
  return ids;
}

void PlayList::Remove(int first, int count) {
  std::vector<bool> marks(std::size_t(Count()), false);
  std::fill_n(marks.begin() + first, count, true);
  RemoveMarked(marks);
}

void PlayList::RemoveShown() { RemoveMarked(std::vector<bool>(std::size_t(Count()), true)); }

void PlayList::RemoveMarked(const std::vector<bool>& marks) {
  assert(marks.size() == std::size_t(Count()));
  std::vector<bool> gone(rows_.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (marks[i]) gone[Position(int(i))] = any = true;
  if (!any) return;
  std::size_t kept = 0;
  std::vector<std::uint32_t> shown;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (gone[i]) {
      marks_.erase(rows_[i].id);
      continue;
    }
    if (kept != i) rows_[kept] = std::move(rows_[i]);
    ++kept;
  }
  rows_.resize(kept);
  byIdValid_ = false;
  if (filtered_) Reshow();
}

void PlayList::Reorder(std::span<const int> order) {
  assert(order.size() == std::size_t(Count()));
  std::vector<ListEntry> moved;
  moved.reserve(order.size());
  for (const int from : order) moved.push_back(std::move(rows_[Position(from)]));
  for (std::size_t i = 0; i < moved.size(); ++i) rows_[Position(int(i))] = std::move(moved[i]);
  byIdValid_ = false;
}

void PlayList::Swap(int a, int b) {
  std::swap(rows_[Position(a)], rows_[Position(b)]);
  byIdValid_ = false;
}

bool PlayList::SetFacts(RowId id, FactsState state, const SongFacts& facts) {
  auto* entry = const_cast<ListEntry*>(Find(id));
  if (!entry) return false;
  entry->state = state;
  RowFacts compact(facts);
  if (entry->facts == compact) return false;
  entry->facts = std::move(compact);
  return true;
}

bool PlayList::SetMark(RowId id, std::string reason) {
  if (!Find(id)) return false;
  if (reason.empty()) return marks_.erase(id) > 0;
  std::string& mark = marks_[id];
  if (mark == reason) return false;
  mark = std::move(reason);
  return true;
}

const std::string& PlayList::Mark(RowId id) const {
  const auto it = marks_.find(id);
  return it == marks_.end() ? NoMark : it->second;
}

void PlayList::SetFilter(Filter filter) {
  filter_ = std::move(filter);
  filtered_ = bool(filter_);
  Reshow();
}

int PlayList::PlaceIfAccepted(RowId id) const {
  const ListEntry* entry = Find(id);
  if (!filtered_ || !entry || !filter_(*entry)) return -1;
  const auto position = std::uint32_t(entry - rows_.data());
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), position);
  if (it != shown_.end() && *it == position) return -1;
  return int(it - shown_.begin());
}

void PlayList::Show(RowId id) {
  const int place = PlaceIfAccepted(id);
  if (place < 0) return;
  shown_.insert(shown_.begin() + place, std::uint32_t(Find(id) - rows_.data()));
}

int PlayList::PlaceIfRejected(RowId id) const {
  const ListEntry* entry = Find(id);
  if (!filtered_ || !entry || filter_(*entry)) return -1;
  return IndexOf(id);
}

void PlayList::Hide(RowId id) {
  const int place = PlaceIfRejected(id);
  if (place >= 0) shown_.erase(shown_.begin() + place);
}

void PlayList::Reshow() {
  shown_.clear();
  if (!filtered_) {
    shown_.shrink_to_fit();
    return;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (filter_(rows_[i])) shown_.push_back(std::uint32_t(i));
}

std::int64_t PlayList::TotalLengthMs() const {
  std::int64_t total = 0;
  for (int i = 0; i < Count(); ++i) {
    const ListEntry& entry = At(i);
    if (entry.facts.lengthMs() < 0) return -1;
    total += entry.facts.lengthMs();
  }
  return total;
}

}  // namespace playlist
