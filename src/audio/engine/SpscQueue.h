// A fixed-size queue between exactly one pushing and one popping thread,
// without a lock and without allocating after construction.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sndlib {

template <typename T, std::size_t Capacity>
class SpscQueue {
 public:
  // Pushing thread: false when the queue is full.
  bool push(const T& value) {
    const std::uint64_t pushed = pushed_.load(std::memory_order_relaxed);
    if (pushed - popped_.load(std::memory_order_acquire) >= Capacity) return false;
    items_[pushed % Capacity] = value;
    pushed_.store(pushed + 1, std::memory_order_release);
    return true;
  }

  // Popping thread: the oldest value, or nothing when the queue is empty.
  std::optional<T> pop() {
    const std::uint64_t popped = popped_.load(std::memory_order_relaxed);
    if (popped == pushed_.load(std::memory_order_acquire)) return std::nullopt;
    T value = items_[popped % Capacity];
    popped_.store(popped + 1, std::memory_order_release);
    return value;
  }

 private:
  std::array<T, Capacity> items_{};
  alignas(64) std::atomic<std::uint64_t> pushed_{0};
  alignas(64) std::atomic<std::uint64_t> popped_{0};
};

}  // namespace sndlib
