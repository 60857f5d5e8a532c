// Counts the allocations and frees made through operator new and delete on
// the threads that ask for it, so a test can show that a piece of code
// (the output thread's work) allocates and frees nothing, or never asks for
// a large block.
#pragma once

#include <cstddef>

namespace allocations {

// Counting on this thread while it lives; count() is what it saw.
class Counter {
 public:
  Counter();
  ~Counter();
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;
  std::size_t count() const;
  // The size of the largest allocation it saw.
  std::size_t largest() const;
};

}  // namespace allocations
