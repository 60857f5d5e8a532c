// The songs whose end the audio layer told, in order, with the time each
// end callback ran: registered as the layer's end callback while it lives.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Sndlib.h"

namespace fixtures {

class SongEnds {
 public:
  using Clock = std::chrono::steady_clock;

  SongEnds() { SND_SetEndCallback(&SongEnds::Note, this); }
  ~SongEnds() { SND_SetEndCallback(nullptr, nullptr); }
  SongEnds(const SongEnds&) = delete;
  SongEnds& operator=(const SongEnds&) = delete;

  // When the end of `handle` was told; nothing when it was not within
  // `limit`.
  std::optional<Clock::time_point> waitFor(SND_HANDLE handle,
                                           Clock::duration limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    std::optional<Clock::time_point> at;
    changed_.wait_for(lock, limit, [&] {
      const auto told = std::find_if(ended_.begin(), ended_.end(), [&](const auto& end) { return end.first == handle; });
      if (told != ended_.end()) at = told->second;
      return at.has_value();
    });
    return at;
  }

  // The handles told so far, in order.
  std::vector<SND_HANDLE> ended() {
    std::lock_guard lock(mutex_);
    std::vector<SND_HANDLE> handles;
    for (const auto& end : ended_) handles.push_back(end.first);
    return handles;
  }

 private:
  static void Note(SND_HANDLE handle, void* self) {
    const Clock::time_point now = Clock::now();  // first: a latency measured ends here
    auto* ends = static_cast<SongEnds*>(self);
    {
      std::lock_guard lock(ends->mutex_);
      ends->ended_.emplace_back(handle, now);
    }
    ends->changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<SND_HANDLE, Clock::time_point>> ended_;
};

}  // namespace fixtures
