#include "EntryIndex.h"

namespace songinfo {
namespace {

constexpr std::size_t FirstCapacity = 64;

std::uint64_t KeyOf(std::uint64_t hash) { return hash >> 16; }

}  // namespace

std::size_t EntryIndex::SlotOf(std::uint64_t key) const {
  // Fibonacci hashing spreads the key's bits over the table's index.
  return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & (capacity_ - 1);
}

std::optional<EntryIndex::Place> EntryIndex::Find(std::uint64_t hash) const {
  if (capacity_ == 0) return std::nullopt;
  const std::uint64_t key = KeyOf(hash);
  for (std::size_t i = SlotOf(key);; i = (i + 1) & (capacity_ - 1)) {
    const Slot& slot = slots_[i];
    if (slot.bytes == 0) return std::nullopt;
    if (slot.keyHigh == std::uint32_t(key >> 16) && slot.keyLow == std::uint16_t(key))
      return Place{slot.offset, slot.bytes};
  }
}

std::optional<EntryIndex::Place> EntryIndex::Put(std::uint64_t hash, Place place) {
  if (5 * (count_ + 1) > 4 * capacity_) Grow();
  const std::uint64_t key = KeyOf(hash);
  for (std::size_t i = SlotOf(key);; i = (i + 1) & (capacity_ - 1)) {
    Slot& slot = slots_[i];
    if (slot.bytes == 0) {
      slot = Slot{std::uint32_t(key >> 16), std::uint16_t(key), place.bytes, place.offset};
      ++count_;
      return std::nullopt;
    }
    if (slot.keyHigh == std::uint32_t(key >> 16) && slot.keyLow == std::uint16_t(key)) {
      const Place old{slot.offset, slot.bytes};
      slot.offset = place.offset;
      slot.bytes = place.bytes;
      return old;
    }
  }
}

void EntryIndex::Grow() {
  std::unique_ptr<Slot[]> old = std::move(slots_);
  const std::size_t oldCapacity = capacity_;
  capacity_ = oldCapacity == 0 ? FirstCapacity : 2 * oldCapacity;
  slots_ = std::make_unique<Slot[]>(capacity_);
  for (std::size_t j = 0; j < oldCapacity; ++j) {
    const Slot& slot = old[j];
    if (slot.bytes == 0) continue;
    const std::uint64_t key = (std::uint64_t(slot.keyHigh) << 16) | slot.keyLow;
    std::size_t i = SlotOf(key);
    while (slots_[i].bytes != 0) i = (i + 1) & (capacity_ - 1);
    slots_[i] = slot;
  }
}

}  // namespace songinfo
