// The play list as the user meets it: the same operations as bench_playlist,
// through the list view and its commands, with the view on screen (offscreen
// platform) and the events that each change causes processed before the
// clock stops:
//  - adding 10,000 existing files;
//  - loading a 100,000-line list file (half existing files, half missing);
//  - sorting 10,000 rows by name, size and folder, and shuffling them;
//  - removing duplicates from 100,000 rows (about half of them duplicates).
// Goals: adding < 0.5 s, loading < 2 s, a sort < 50 ms, removing duplicates
// < 0.2 s. Times are wall-clock.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>

#include <memory>
#include <string>
#include <vector>

#include "QtBenchmarkMain.h"
#include "PlaylistBenchData.h"
#include "PlayListCommands.h"
#include "PlayListView.h"

namespace {

using namespace playlist;
using namespace playlist_bench;

class NoDialogs final : public ListDialogs {
 public:
  std::vector<std::string> ChooseFilesToAdd() override { return {}; }
  std::string ChooseListToLoad() override { return {}; }
  std::string ChooseListToSave() override { return {}; }
  bool ConfirmReplacingProtected(const std::string&) override { return false; }
};

// A list view as the main window holds it, shown.
struct Screen {
  PlayListView list;
  NoDialogs dialogs;
  PlayListCommands commands{list, dialogs, [](SortDirection) { return QIcon(); }};
  Screen() {
    list.InitColumns();
    list.resize(442, 121);
    list.show();
    QApplication::processEvents();
  }
  void Settle() { QApplication::processEvents(); }
};

// Times `add` on a fresh, empty screen each round; the screen is made and
// torn down outside the clock.
template <class Add>
void AddIntoFreshScreen(benchmark::State& state, int expectedRows, Add add) {
  for (auto _ : state) {
    state.PauseTiming();
    auto screen = std::make_unique<Screen>();
    state.ResumeTiming();
    add(screen->commands);
    screen->Settle();
    if (screen->list.Count() != expectedRows) state.SkipWithError("rows missing");
    state.PauseTiming();
    screen.reset();
    state.ResumeTiming();
  }
}

void AddFiles(benchmark::State& state) {
  AddIntoFreshScreen(state, FileCount, [](PlayListCommands& commands) { commands.AddFiles(files().names); });
}
BENCHMARK(AddFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadList(benchmark::State& state) {
  AddIntoFreshScreen(state, ListLines, [](PlayListCommands& commands) { commands.AddFile(files().list); });
}
BENCHMARK(LoadList)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: the column clicked (0 name, 1 size, 2 folder), or 3 for a shuffle.
void Sort(benchmark::State& state) {
  Screen screen;
  screen.list.AppendRows(MakeRows(FileCount, FileCount));
  screen.Settle();
  for (auto _ : state) {
    if (state.range(0) == 3)
      screen.commands.A_ShuffleExecute();
    else
      screen.commands.ListColumnClick(int(state.range(0)));
    screen.Settle();
  }
  state.SetLabel(state.range(0) == 0 ? "name" : state.range(0) == 1 ? "size" : state.range(0) == 2 ? "folder" : "shuffle");
}
BENCHMARK(Sort)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void RemoveDuplicateRows(benchmark::State& state) {
  const std::vector<PlayListItem> original = MakeRows(DuplicateRows, DuplicateRows / 2);
  Screen screen;
  for (auto _ : state) {
    state.PauseTiming();
    screen.list.DeleteAll();
    screen.list.AppendRows(std::vector<PlayListItem>(original));
    screen.Settle();
    state.ResumeTiming();
    screen.commands.A_RemoveDubExecute();
    screen.Settle();
  }
  state.counters["left"] = double(screen.list.Count());
}
BENCHMARK(RemoveDuplicateRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
