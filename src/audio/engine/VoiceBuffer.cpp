#include "VoiceBuffer.h"

namespace sndlib {

VoiceBuffer::VoiceBuffer(std::size_t blocks)
    : capacity_(blocks > 0 ? blocks : 1), blocks_(std::make_unique<Block[]>(capacity_)) {}

std::size_t VoiceBuffer::size() const {
  // Read the popped count first: the committed count can only have grown
  // since, so the difference never underflows.
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  return static_cast<std::size_t>(written - read);
}

VoiceBuffer::Block* VoiceBuffer::writable() {
  const std::uint64_t written = written_.load(std::memory_order_relaxed);
  if (written - read_.load(std::memory_order_acquire) >= capacity_) return nullptr;
  return &blocks_[written % capacity_];
}

void VoiceBuffer::commit() { written_.store(written_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

const VoiceBuffer::Block* VoiceBuffer::front() const {
  const std::uint64_t read = read_.load(std::memory_order_relaxed);
  if (read == written_.load(std::memory_order_acquire)) return nullptr;
  return &blocks_[read % capacity_];
}

void VoiceBuffer::pop() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

}  // namespace sndlib
