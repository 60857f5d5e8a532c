// Whole folders walked for their songs, at the size of a large collection
// (hot cache: the trees are made once in the temporary folder):
//  - 100,000 empty songs named like songs (".mp3" and ".flac" in turn) in
//    100 artists' folders of 10 albums of 100 songs each, with a cover
//    picture beside each album's songs;
//  - the same 100,000 songs in one folder.
// For each: the time to the first batch and to the end, the batches, and the
// most heap the scan held at once (every allocation of the process is
// counted while the scan runs; each batch is dropped as it comes, so the
// rows the list would keep are not in it). Then Stop: from the call to its
// return, in the middle of the one large folder's listing and in the middle
// of its walk. Goals: first batch well under 0.1 s for the tree, the whole
// tree under 1 s, a stop under 10 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <new>
#include <string>
#include <thread>

#include "FolderScan.h"
#include "MpegFixtures.h"

namespace {

std::atomic<std::int64_t> liveBytes{0}, peakBytes{0};

void Count(std::int64_t bytes) {
  const std::int64_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  Count(std::int64_t(malloc_usable_size(p)));
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (!p) return;
  Count(-std::int64_t(malloc_usable_size(p)));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;
using playlist::FolderScan;
using playlist::PlayListItem;

constexpr int Songs = 100'000;

void Touch(const std::string& path) { ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); }

struct Trees {
  fixtures::TempDir dir;
  std::string nested = dir.file("nested"), flat = dir.file("flat");
  Trees() {
    namespace fs = std::filesystem;
    for (int artist = 1; artist <= 100; ++artist)
      for (int album = 1; album <= 10; ++album) {
        const std::string folder = nested + "/Artist " + std::to_string(artist) + "/Album " + std::to_string(album);
        fs::create_directories(folder);
        Touch(folder + "/cover.jpg");
        for (int n = 1; n <= 100; ++n)
          Touch(folder + "/" + std::to_string(n) + " Song title " + std::to_string(n) + (n % 2 ? ".mp3" : ".flac"));
      }
    fs::create_directories(flat);
    for (int n = 1; n <= Songs; ++n)
      Touch(flat + "/Song " + std::to_string(n) + (n % 2 ? ".mp3" : ".flac"));
  }
};

const Trees& trees() {
  static const Trees t;
  return t;
}

void ScanToTheEnd(benchmark::State& state) {
  const std::string& folder = state.range(0) == 0 ? trees().nested : trees().flat;
  double first = 0, done = 0, batches = 0, peak = 0;
  for (auto _ : state) {
    std::atomic<std::size_t> rows = 0, count = 0;
    Clock::time_point firstAt{};
    std::promise<void> end;
    const std::int64_t heapBefore = liveBytes.load();
    peakBytes = heapBefore;
    const auto start = Clock::now();
    {
      FolderScan scan(
          folder,
          [&](std::vector<PlayListItem>&& batch) {
            if (count++ == 0) firstAt = Clock::now();
            rows += batch.size();
          },
          [&] { end.set_value(); });
      end.get_future().wait();
      done += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    first += std::chrono::duration<double, std::milli>(firstAt - start).count();
    batches += double(count);
    peak += double(peakBytes.load() - heapBefore) / (1024.0 * 1024.0);
    if (rows != std::size_t(Songs)) state.SkipWithError("songs missing");
  }
  using benchmark::Counter;
  state.counters["first_batch_ms"] = Counter(first, Counter::kAvgIterations);
  state.counters["done_ms"] = Counter(done, Counter::kAvgIterations);
  state.counters["batches"] = Counter(batches, Counter::kAvgIterations);
  state.counters["peak_heap_MiB"] = Counter(peak, Counter::kAvgIterations);
  state.SetLabel(state.range(0) == 0 ? "nested" : "flat");
}
BENCHMARK(ScanToTheEnd)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Stop in the middle of the 100,000 songs' folder: 2 ms after the start (it
// is being listed) or at its first batch (it is being walked).
void StopInTheMiddle(benchmark::State& state) {
  const bool listing = state.range(0) == 0;
  double stop = 0, worst = 0;
  for (auto _ : state) {
    std::promise<void> firstBatch;
    std::atomic<int> count = 0;
    FolderScan scan(
        trees().flat,
        [&](std::vector<PlayListItem>&&) {
          if (count++ == 0) firstBatch.set_value();
        },
        [] {});
    if (listing)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    else
      firstBatch.get_future().wait();
    const auto start = Clock::now();
    scan.Stop();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    stop += ms;
    worst = std::max(worst, ms);
  }
  using benchmark::Counter;
  state.counters["stop_ms"] = Counter(stop, Counter::kAvgIterations);
  state.counters["stop_max_ms"] = worst;
  state.SetLabel(listing ? "listing" : "walking");
}
BENCHMARK(StopInTheMiddle)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
