// Wakes a thread that sleeps until there is work for it. post() never
// blocks and takes no lock (a POSIX semaphore: an atomic counter, with a
// system call only when the thread actually sleeps), so the output thread
// may call it. Posts that come while the thread is awake are not lost: its
// next wait() returns at once.
#pragma once

#include <semaphore.h>

#include <time.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace sndlib {

class WakeSignal {
 public:
  WakeSignal() {
    if (sem_init(&semaphore_, 0, 0) != 0) throw std::runtime_error("cannot create a semaphore");
  }
  ~WakeSignal() { sem_destroy(&semaphore_); }
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void post() { sem_post(&semaphore_); }

  // Sleeps until a post; returns at once for every post not yet waited for.
  void wait() {
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
  }

  // Sleeps until a post or until `limit` has passed; false on the timeout.
  bool waitFor(std::chrono::milliseconds limit) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const auto ms = limit.count();
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000;
    }
    for (;;) {
      if (sem_clockwait(&semaphore_, CLOCK_MONOTONIC, &until) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

 private:
  sem_t semaphore_;
};

}  // namespace sndlib
