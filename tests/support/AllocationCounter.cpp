#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace allocations {
namespace {

thread_local bool counting = false;
thread_local std::size_t counted = 0;
thread_local std::size_t largestSize = 0;

void* Allocate(std::size_t size, std::size_t alignment = 0) {
  if (counting) {
    ++counted;
    if (size > largestSize) largestSize = size;
  }
  if (size == 0) size = 1;
  void* memory = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                       : std::malloc(size);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void Free(void* memory) {
  if (counting && memory) ++counted;
  std::free(memory);
}

}  // namespace

Counter::Counter() {
  counted = 0;
  largestSize = 0;
  counting = true;
}

Counter::~Counter() { counting = false; }

std::size_t Counter::count() const { return counted; }

std::size_t Counter::largest() const { return largestSize; }

}  // namespace allocations

void* operator new(std::size_t size) { return allocations::Allocate(size); }
void* operator new[](std::size_t size) { return allocations::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocations::Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocations::Allocate(size, static_cast<std::size_t>(alignment));
}
// The nothrow forms too: every form of new must come from here, since every
// form of delete goes here (a sanitizer's own new would not match).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocations::Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocations::Allocate(size, static_cast<std::size_t>(alignment));
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  return operator new(size, alignment, tag);
}
void operator delete(void* memory) noexcept { allocations::Free(memory); }
void operator delete[](void* memory) noexcept { allocations::Free(memory); }
void operator delete(void* memory, std::size_t) noexcept { allocations::Free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { allocations::Free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { allocations::Free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { allocations::Free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { allocations::Free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { allocations::Free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { allocations::Free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { allocations::Free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { allocations::Free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { allocations::Free(memory); }
