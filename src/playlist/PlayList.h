// The play list: its rows in list order, each with an id that stays with it
// (SongFacts.h), what reading its file told (filled in later, by whoever
// reads it), and a mark for a row that did not play.
//
// A filter may hide rows. Positions given to and taken from the list count
// the shown rows only, and every command acts on them as it would on a list
// that held only them: hidden rows keep their places and come back, unchanged,
// when the filter goes. Without a filter every row is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PlayListItem.h"
#include "SongFacts.h"

namespace playlist {

// Whether a row's file has been read, and what came of it.
enum class FactsState : std::uint8_t { Unread, Read, Unreadable };

// What reading a row's file told, kept small: a list may hold 100,000 rows,
// so the three texts share one block.
class RowFacts {
 public:
  RowFacts() = default;
  explicit RowFacts(const SongFacts& facts);

  std::string_view title() const { return std::string_view(texts_).substr(0, titleSize_); }
  std::string_view artist() const { return std::string_view(texts_).substr(titleSize_, artistSize_); }
  std::string_view album() const { return std::string_view(texts_).substr(std::size_t(titleSize_) + artistSize_); }
  std::int64_t lengthMs() const { return lengthMs_; }
  SongFacts Expanded() const;

  bool operator==(const RowFacts&) const = default;

 private:
  std::string texts_;  // title, artist, album, one after the other
  std::uint32_t titleSize_ = 0, artistSize_ = 0;
  std::int64_t lengthMs_ = -1;
};

struct ListEntry {
  RowId id = 0;
  PlayListItem item;
  RowFacts facts;
  FactsState state = FactsState::Unread;
};

class PlayList {
 public:
  using Filter = std::function<bool(const ListEntry&)>;

  // Shown rows.
  int Count() const { return filtered_ ? int(shown_.size()) : int(rows_.size()); }
  const ListEntry& At(int index) const { return rows_[Position(index)]; }
  const PlayListItem& Row(int index) const { return At(index).item; }
  RowId IdAt(int index) const { return At(index).id; }
  // The shown index of row `id`; -1 when it is gone or hidden.
  int IndexOf(RowId id) const;
  std::vector<PlayListItem> Rows() const;

  // All rows, hidden ones too.
  std::size_t AllCount() const { return rows_.size(); }
  const std::vector<ListEntry>& AllRows() const { return rows_; }
  const ListEntry* Find(RowId id) const;

  // How many of `items` the filter would show: the rows Append adds to the
  // shown ones.
  int ShownAmong(std::span<const PlayListItem> items) const;
  // Appends the rows at the end of the list; returns their ids in order.
  std::vector<RowId> Append(std::vector<PlayListItem>&& items);
  // The id the next row added gets: every row added from now on has one at
  // least as large.
  RowId NextId() const { return nextId_; }
  // Deletes shown rows [first, first + count).
  void Remove(int first, int count);
  // Deletes the shown rows marked true (marks.size() == Count()).
  void RemoveMarked(const std::vector<bool>& marks);
  // Deletes every shown row.
  void RemoveShown();
  // Puts the shown rows in a new order: the row at shown index i afterwards
  // is the one that was at order[i] (a permutation of 0..Count()-1).
  void Reorder(std::span<const int> order);
  // Exchanges two shown rows.
  void Swap(int a, int b);

  // What reading the file of row `id` told, and how far it was read; false
  // when the row is gone or already held exactly those facts (a row read
  // that shows what its hints said changes nothing shown).
  bool SetFacts(RowId id, FactsState state, const SongFacts& facts);
  // A row that list play could not play, and why; "" takes the mark away.
  // The mark follows the row and is no part of it. False when nothing changed.
  bool SetMark(RowId id, std::string reason);
  const std::string& Mark(RowId id) const;

  // Shows only the rows `filter` accepts (rows added later too); an empty
  // filter shows every row.
  void SetFilter(Filter filter);
  bool Filtered() const { return filtered_; }
  // A hidden row that the filter accepts now (its facts came): the shown
  // index it takes when shown, or -1 when it stays as it is. Show shows it.
  int PlaceIfAccepted(RowId id) const;
  void Show(RowId id);
  // A shown row that the filter rejects now: its shown index, or -1 when it
  // stays as it is. Hide hides it.
  int PlaceIfRejected(RowId id) const;
  void Hide(RowId id);

  // The shown rows' total length in milliseconds; -1 while a row's length is
  // not known (an unreadable row's never is).
  std::int64_t TotalLengthMs() const;

 private:
  std::size_t Position(int index) const { return filtered_ ? shown_[std::size_t(index)] : std::size_t(index); }
  void Reshow();
  void Reindex() const;

  std::vector<ListEntry> rows_;
  bool filtered_ = false;
  Filter filter_;
  std::vector<std::uint32_t> shown_;  // positions in rows_, ascending; when filtered_
  RowId nextId_ = 1;
  std::unordered_map<RowId, std::string> marks_;
  // Row id -> position in rows_, sorted by id; made again after a change of
  // order (ids of appended rows are larger than any before, so appending
  // keeps it sorted).
  mutable std::vector<std::pair<RowId, std::uint32_t>> byId_;
  mutable bool byIdValid_ = true;
};

}  // namespace playlist
