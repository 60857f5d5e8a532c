// The play list core at the sizes a large collection reaches (hot cache):
//  - adding 10,000 existing files by name (one stat each);
//  - loading a 100,000-line list file, half of its names existing files and
//    half missing ones;
//  - sorting 10,000 rows by name, size and folder, and shuffling them;
//  - removing duplicates from 100,000 rows (about half of them duplicates),
//    and removing the unavailable rows of 10,000 (half missing).
// Goals: adding < 0.5 s, loading < 2 s, a sort < 50 ms, removing duplicates
// < 0.2 s. Times are wall-clock, as a user waits for them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Cleanup.h"
#include "ListBuilder.h"
#include "ListFile.h"
#include "PlaylistBenchData.h"
#include "Sorting.h"

namespace {

using namespace playlist;
using namespace playlist_bench;

void AddFiles(benchmark::State& state) {
  const auto& names = files().names;
  for (auto _ : state) {
    std::vector<PlayListItem> rows;
    rows.reserve(names.size());
    ListBuilder(rows).AddFiles(names);
    benchmark::DoNotOptimize(rows.data());
    if (rows.size() != names.size()) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(names.size()));
}
BENCHMARK(AddFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadList(benchmark::State& state) {
  const auto& list = files().list;
  for (auto _ : state) {
    std::vector<PlayListItem> rows;
    ListBuilder(rows).AddFile(list);
    benchmark::DoNotOptimize(rows.data());
    if (rows.size() != std::size_t(ListLines)) state.SkipWithError("rows missing");
  }
  state.SetItemsProcessed(state.iterations() * ListLines);
}
BENCHMARK(LoadList)->Unit(benchmark::kMillisecond)->UseRealTime();

void Sort(benchmark::State& state) {
  const auto key = SortKey(state.range(0));
  const std::vector<PlayListItem> original = MakeRows(FileCount, FileCount);
  ShuffleGenerator generator;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PlayListItem> rows = original;
    state.ResumeTiming();
    SortList(rows, key, SortDirection::Ascending, generator);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * FileCount);
  state.SetLabel(key == SortKey::Name ? "name" : key == SortKey::Size ? "size" : key == SortKey::Folder ? "folder"
                                                                                                        : "shuffle");
}
BENCHMARK(Sort)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void RemoveDuplicateRows(benchmark::State& state) {
  const std::vector<PlayListItem> original = MakeRows(DuplicateRows, DuplicateRows / 2);
  std::size_t removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PlayListItem> rows = original;
    state.ResumeTiming();
    removed = RemoveDuplicates(rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * DuplicateRows);
  state.counters["removed"] = double(removed);
}
BENCHMARK(RemoveDuplicateRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void RemoveUnavailableRows(benchmark::State& state) {
  std::vector<PlayListItem> original;
  for (const auto& name : files().names) {
    original.push_back(RowFor(name));
    original.push_back(RowFor(name + ".gone"));
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<PlayListItem> rows = original;
    state.ResumeTiming();
    if (RemoveUnavailable(rows) != files().names.size()) state.SkipWithError("wrong rows removed");
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(original.size()));
}
BENCHMARK(RemoveUnavailableRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
