// The session of a 100,000-row list: what the window's thread does for a
// write (taking the rows from the list), what the writing thread does (the
// text, the rows file written and flushed to the disk, the small place
// file), and reading it all back at the start. The file sizes go with them.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlayList.h"
#include "SessionRows.h"
#include "SessionStore.h"
#include "SessionText.h"

namespace {

constexpr int Rows = 100'000;

std::string Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-session-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return pattern;
  }();
  return folder + "/korvalen";
}

// A list as a large collection gives it: folders of albums, each row read.
playlist::PlayList& List() {
  static playlist::PlayList list = [] {
    playlist::PlayList made;
    std::vector<playlist::PlayListItem> items;
    for (int i = 0; i < Rows; ++i)
      items.push_back({"Track " + std::to_string(i % 12 + 1) + " - A song of some length.flac", "31415926",
                       "/home/someone/Music/An artist " + std::to_string(i / 120) + "/An album " + std::to_string(i / 12)});
    const std::vector<playlist::RowId> ids = made.Append(std::move(items));
    for (int i = 0; i < Rows; ++i)
      made.SetFacts(ids[std::size_t(i)], playlist::FactsState::Read,
                    {"A song of some length " + std::to_string(i), "An artist", "An album", 245000 + i});
    return made;
  }();
  return list;
}

void BM_WindowTakesTheRows(benchmark::State& state) {
  const playlist::PlayList& list = List();
  for (auto _ : state) benchmark::DoNotOptimize(session::RowsOf(list));
}
BENCHMARK(BM_WindowTakesTheRows)->Unit(benchmark::kMillisecond);

void BM_RowsText(benchmark::State& state) {
  const auto rows = session::RowsOf(List());
  std::size_t bytes = 0;
  for (auto _ : state) bytes = session::RowsText(*rows, 1).size();
  state.counters["MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_RowsText)->Unit(benchmark::kMillisecond);

void BM_WriteRowsToTheDisk(benchmark::State& state) {
  const auto rows = session::RowsOf(List());
  session::SessionStore store(Folder());
  for (auto _ : state)
    if (store.WriteRows(*rows) != 0) state.SkipWithError("rows not written");
  struct stat st {};
  ::stat(store.RowsFile().c_str(), &st);
  state.counters["MB"] = double(st.st_size) / 1e6;
}
BENCHMARK(BM_WriteRowsToTheDisk)->Unit(benchmark::kMillisecond);

void BM_WritePlaceToTheDisk(benchmark::State& state) {
  session::SessionStore store(Folder());
  session::SessionPlace place{5000, session::HeldSong{5000, "/home/someone/Music/a song.flac", 1234567, true}};
  for (auto _ : state)
    if (store.WritePlace(place) != 0) state.SkipWithError("place not written");
}
BENCHMARK(BM_WritePlaceToTheDisk)->Unit(benchmark::kMillisecond);

void BM_ReadAtTheStart(benchmark::State& state) {
  session::SessionStore writer(Folder());
  if (writer.WriteRows(*session::RowsOf(List())) != 0) state.SkipWithError("rows not written");
  for (auto _ : state) {
    const session::SessionState read = session::SessionStore(Folder()).Read();
    if (read.rows.size() != std::size_t(Rows)) state.SkipWithError("rows not read");
  }
}
BENCHMARK(BM_ReadAtTheStart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
