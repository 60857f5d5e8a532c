// The song facts of a list's files: ReadSongFacts on 10,000 small tagged
// MP3 and FLAC files (made once with lame and flac, then copied under new
// names; all in the page cache, none in the facts cache), one file at a time
// and on two threads; and loading a facts cache of 100,000 entries, with the
// heap it takes, and finding each of its entries.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "AudioFixtures.h"
#include "EncodedFixtures.h"
#include "FactsCache.h"
#include "SongFile.h"

namespace {

constexpr int FilesOfEachKind = 5000;

struct SongFolder {
  fixtures::TempDir dir;
  std::vector<std::string> mp3, flac;

  SongFolder() {
    const std::string wav = dir.file("tone.wav");
    fixtures::writeWav16(wav, 44100, 2, fixtures::noise(44100 * 3, 2, 5));
    const std::string mp3Source = dir.file("source.mp3"), flacSource = dir.file("source.flac");
    std::string message;
    if (!fixtures::runEncoder("lame", {"--quiet", "-b", "64", "--add-id3v2", "--tt", "A title of a song", "--ta",
                                       "Someone", "--tl", "An album", wav, mp3Source}, nullptr, &message) ||
        !fixtures::runEncoder("flac", {"--silent", "-T", "TITLE=A title of a song", "-T", "ARTIST=Someone", "-T",
                                       "ALBUM=An album", "-o", flacSource, wav}, nullptr, &message))
      throw std::runtime_error(message);
    for (int i = 0; i < FilesOfEachKind; ++i) {
      mp3.push_back(dir.file("song " + std::to_string(i) + ".mp3"));
      flac.push_back(dir.file("song " + std::to_string(i) + ".flac"));
      std::filesystem::copy_file(mp3Source, mp3.back());
      std::filesystem::copy_file(flacSource, flac.back());
    }
  }
};

SongFolder& Songs() {
  static SongFolder folder;
  return folder;
}

void ReadEach(benchmark::State& state, const std::vector<std::string>& paths) {
  for (auto _ : state) {
    for (const std::string& path : paths)
      if (!songinfo::ReadSongFacts(path)) state.SkipWithError(("no facts of " + path).c_str());
  }
  state.counters["s_per_file"] =
      benchmark::Counter(double(paths.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_Mp3OneThread(benchmark::State& state) { ReadEach(state, Songs().mp3); }
void BM_FlacOneThread(benchmark::State& state) { ReadEach(state, Songs().flac); }

// All 10,000 on two threads, as the reader does on a machine of two cores.
void BM_TenThousandOnTwoThreads(benchmark::State& state) {
  std::vector<std::string> all = Songs().mp3;
  all.insert(all.end(), Songs().flac.begin(), Songs().flac.end());
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i; (i = next++) < all.size();) benchmark::DoNotOptimize(songinfo::ReadSongFacts(all[i]));
    };
    std::thread other(work);
    work();
    other.join();
  }
}

std::string CachedPath(int i) {
  return "/home/someone/Music/Some Artist/Some Album " + std::to_string(i / 12) + "/" + std::to_string(i % 12 + 1) +
         " A title of a song.flac";
}
songinfo::FileStamp CachedStamp(int i) {
  return {std::uint64_t(4'000'000 + i), 1'700'000'000'000'000'000 + i, std::uint64_t(i)};
}

struct CacheFile {
  fixtures::TempDir dir;
  std::string file = dir.file("korvalen/song-facts");
  CacheFile() {
    songinfo::FactsCache cache(file);
    for (int i = 0; i < 100000; ++i)
      cache.Store(CachedPath(i), CachedStamp(i),
                  playlist::SongFacts{"A title of a song " + std::to_string(i), "Some Artist",
                                      "Some Album " + std::to_string(i / 12), 200'000 + i});
  }
};

CacheFile& Cache() {
  static CacheFile cache;
  return cache;
}

void BM_CacheLoad100k(benchmark::State& state) {
  CacheFile& cache = Cache();
  std::size_t heap = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    songinfo::FactsCache loaded(cache.file);
    if (loaded.Entries() != 100000) state.SkipWithError("not all entries loaded");
    heap = mallinfo2().uordblks - before;
  }
  state.counters["heap_bytes_per_entry"] = double(heap) / 100000;
  state.counters["file_bytes_per_entry"] = double(std::filesystem::file_size(cache.file)) / 100000;
}

// Every entry of the loaded cache found once, in the list's order; each is
// read from the file (in the page cache).
void BM_CacheFind100k(benchmark::State& state) {
  songinfo::FactsCache cache(Cache().file);
  cache.Entries();
  std::vector<std::string> paths;
  for (int i = 0; i < 100000; ++i) paths.push_back(CachedPath(i));
  for (auto _ : state)
    for (int i = 0; i < 100000; ++i)
      if (!cache.Find(paths[std::size_t(i)], CachedStamp(i))) state.SkipWithError("an entry not found");
  state.counters["s_per_find"] =
      benchmark::Counter(100000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Mp3OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlacOneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenThousandOnTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheLoad100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheFind100k)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
