// Where the song facts cache finds each entry: from the hash of its path to
// the entry's place among the cache's bytes (offset and size), 12 bytes a
// slot in a flat table that is at most four fifths full. Only 48 bits of the
// hash are kept: two paths that share them take one slot, the later one's,
// and the cache, which compares the path it reads, then misses the other.
// No Qt; not thread-safe (the cache locks around it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace songinfo {

class EntryIndex {
 public:
  struct Place {
    std::uint32_t offset = 0;
    std::uint16_t bytes = 0;  // never 0: an entry has a header
  };

  std::optional<Place> Find(std::uint64_t hash) const;
  // Puts `place` under `hash`; the place it replaces, if any.
  std::optional<Place> Put(std::uint64_t hash, Place place);

  std::size_t size() const { return count_; }
  // The heap the table takes.
  std::size_t HeapBytes() const { return capacity_ * sizeof(Slot); }

  // Calls fn(Place) for each entry, in no order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (std::size_t i = 0; i < capacity_; ++i)
      if (slots_[i].bytes != 0) fn(Place{slots_[i].offset, slots_[i].bytes});
  }

 private:
  // The 48 bits kept of a hash in two parts, so that a slot is 12 bytes.
  struct Slot {
    std::uint32_t keyHigh = 0;
    std::uint16_t keyLow = 0;
    std::uint16_t bytes = 0;  // 0: empty
    std::uint32_t offset = 0;
  };
  static_assert(sizeof(Slot) == 12);

  std::size_t SlotOf(std::uint64_t key) const;
  void Grow();

  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // a power of two, or 0
  std::size_t count_ = 0;
};

}  // namespace songinfo
