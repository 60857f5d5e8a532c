// The play list's commands against a small model of what they must do, over
// generated sequences: adding files (some missing, some empty, names that
// repeat), selecting, deleting, moving up and down, sorting by any column,
// "Sort", shuffling, removing unavailable and duplicate rows, clearing,
// filtering and what a row's file told arriving. After every command the
// rows, their ids, the shown rows and the selection are held against the
// model: an id names the same row for as long as the row lives, hidden rows
// keep their places, and the selection follows its row. RapidCheck shrinks a
// failing sequence; RC_PARAMS="seed=N" replays one.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../support/NoListDialogs.h"
#include "ListBuilder.h"
#include "ListFilter.h"
#include "ListFixtures.h"
#include "PlayListCommands.h"
#include "PlayListView.h"
#include "Sorting.h"

namespace {

using namespace playlist;

const bool ManySequences = [] { return setenv("RC_PARAMS", "max_success=300", 0) == 0; }();

// The files rows are made of: names that repeat in two folders, a capital,
// numbers, an empty file and one that is missing.
struct Files {
  fixtures::TempDir one, two;
  std::vector<std::string> names;
  Files() {
    const auto make = [](const fixtures::TempDir& dir, const std::string& name, std::size_t size) {
      return dir.write(name, fixtures::Bytes(size, 7));
    };
    names = {make(one, "a1.mod", 30),  make(one, "B2.mod", 9),   make(one, "x10.mod", 100), make(two, "a1.mod", 10),
             make(two, "x9.mod", 2000), make(two, "empty.mod", 0), one.file("gone.mod")};
  }
};

struct ModelRow {
  RowId id;
  PlayListItem item;
  SongFacts facts;
};

struct Model {
  std::vector<ModelRow> rows;
  RowId nextId = 1;  // ids are given in turn and never again
  mutable ShuffleGenerator generator;
  std::string filter;  // one word of small letters, or none
  RowId selected = 0;
  SortDirection direction = SortDirection::Ascending;

  bool Shows(const ModelRow& row) const {
    if (filter.empty()) return true;
    std::string name = FullPath(row.item), title = row.facts.title;
    for (std::string* text : {&name, &title})
      std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return std::tolower(c); });
    return name.find(filter) != std::string::npos || title.find(filter) != std::string::npos;
  }
  std::vector<std::size_t> Shown() const {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (Shows(rows[i])) shown.push_back(i);
    return shown;
  }
  int SelectedIndex() const {
    const std::vector<std::size_t> shown = Shown();
    for (std::size_t i = 0; i < shown.size(); ++i)
      if (rows[shown[i]].id == selected) return int(i);
    return -1;
  }
};

// One set for the whole run: the model's commands are applied again, to show
// a failing sequence, after its rig is gone.
const Files& TheFiles() {
  static const Files files;
  return files;
}

struct Rig {
  const Files& files = TheFiles();
  fixtures::NoListDialogs dialogs;
  PlayListView view;
  PlayListCommands commands{view, dialogs, [](SortDirection) { return QIcon(); }};
  Rig() {
    view.InitColumns();
    view.resize(400, 200);
  }
};

using Command = rc::state::Command<Model, Rig>;

void Check(const Model& model, Rig& rig) {
  const PlayList& list = rig.view.List();
  RC_ASSERT(list.AllCount() == model.rows.size());
  std::set<RowId> ids;
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    const ListEntry& entry = list.AllRows()[i];
    RC_ASSERT(entry.id == model.rows[i].id);
    RC_ASSERT(entry.item == model.rows[i].item);
    RC_ASSERT(entry.facts.Expanded() == model.rows[i].facts);
    RC_ASSERT(ids.insert(entry.id).second);
  }
  const std::vector<std::size_t> shown = model.Shown();
  RC_ASSERT(rig.view.Count() == int(shown.size()));
  RC_ASSERT(rig.view.model()->rowCount() == int(shown.size()));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    RC_ASSERT(rig.view.IdAt(int(i)) == model.rows[shown[i]].id);
    RC_ASSERT(list.IndexOf(model.rows[shown[i]].id) == int(i));
  }
  RC_ASSERT(rig.view.SelectedIndex() == model.SelectedIndex());
}

// Rows of the model in the order a sort by `key` gives: equal keys keep their order.
void SortModel(Model& model, SortKey key) {
  const std::vector<std::size_t> shown = model.Shown();
  std::vector<ModelRow> sorted;
  for (const std::size_t i : shown) sorted.push_back(model.rows[i]);
  const bool down = model.direction == SortDirection::Descending;
  const auto keyLess = [key](const ModelRow& a, const ModelRow& b) {
    switch (key) {
      case SortKey::Name: return a.item.EntryName < b.item.EntryName;
      case SortKey::Size: return SizeNumber(a.item.SizeText) < SizeNumber(b.item.SizeText);
      case SortKey::Folder: return a.item.Folder < b.item.Folder;
      case SortKey::Title: return a.facts.title < b.facts.title;
      case SortKey::Length: return a.facts.lengthMs < b.facts.lengthMs;
      default: return false;
    }
  };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const ModelRow& a, const ModelRow& b) { return down ? keyLess(b, a) : keyLess(a, b); });
  for (std::size_t i = 0; i < shown.size(); ++i) model.rows[shown[i]] = sorted[i];
}

struct Add : Command {
  std::vector<int> which = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(0, 4), rc::gen::inRange(0, 7));
  void apply(Model& model) const override {
    for (const int i : which) {
      const std::string& name = TheFiles().names[std::size_t(i)];
      model.rows.push_back({model.nextId++, RowFor(name), {}});
    }
  }
  void run(const Model& model, Rig& rig) const override {
    std::vector<std::string> names;
    for (const int i : which) names.push_back(rig.files.names[std::size_t(i)]);
    rig.commands.AddFiles(names);
    Model after = model;
    apply(after);
    Check(after, rig);
  }
  void show(std::ostream& os) const override {
    os << "Add";
    for (const int i : which) os << ' ' << i;
  }
};

struct Select : Command {
  int pick = *rc::gen::inRange(-1, 12);
  void apply(Model& model) const override {
    const std::vector<std::size_t> shown = model.Shown();
    model.selected = pick >= 0 && pick < int(shown.size()) ? model.rows[shown[std::size_t(pick)]].id : 0;
  }
  void run(const Model& model, Rig& rig) const override {
    rig.view.SelectRow(pick);
    Model after = model;
    apply(after);
    Check(after, rig);
  }
  void show(std::ostream& os) const override { os << "Select " << pick; }
};

// A command whose effect on the model is `Change`; the rig runs `Run`.
template <class Derived>
struct Simple : Command {
  void run(const Model& model, Rig& rig) const override {
    static_cast<const Derived*>(this)->Run(rig);
    Model after = model;
    apply(after);
    Check(after, rig);
  }
};

struct Delete : Simple<Delete> {
  void apply(Model& model) const override {
    const int index = model.SelectedIndex();
    if (index < 0) return;
    const std::vector<std::size_t> shown = model.Shown();
    model.rows.erase(model.rows.begin() + std::ptrdiff_t(shown[std::size_t(index)]));
    const std::vector<std::size_t> now = model.Shown();
    model.selected = index < int(now.size()) ? model.rows[now[std::size_t(index)]].id : 0;
  }
  void Run(Rig& rig) const { rig.commands.A_DelExecute(); }
  void show(std::ostream& os) const override { os << "Delete"; }
};

struct Move : Simple<Move> {
  int offset = *rc::gen::element(-1, 1);
  void apply(Model& model) const override {
    const int index = model.SelectedIndex();
    const std::vector<std::size_t> shown = model.Shown();
    const int neighbour = index + offset;
    if (index < 0 || neighbour < 0 || neighbour >= int(shown.size())) return;
    std::swap(model.rows[shown[std::size_t(index)]], model.rows[shown[std::size_t(neighbour)]]);
  }
  void Run(Rig& rig) const { offset < 0 ? rig.commands.A_UpExecute() : rig.commands.A_DownExecute(); }
  void show(std::ostream& os) const override { os << (offset < 0 ? "Up" : "Down"); }
};

struct HeaderClick : Simple<HeaderClick> {
  int column = *rc::gen::element(0, 1, 2, 3, 6);
  void apply(Model& model) const override {
    model.direction = Flipped(model.direction);
    SortModel(model, ListColumns[column].key);
  }
  void Run(Rig& rig) const { rig.commands.ListColumnClick(column); }
  void show(std::ostream& os) const override { os << "HeaderClick " << column; }
};

struct Sort : Simple<Sort> {
  void apply(Model& model) const override { SortModel(model, SortKey::Name); }
  void Run(Rig& rig) const { rig.commands.A_SortExecute(); }
  void show(std::ostream& os) const override { os << "Sort"; }
};

// A shuffle's order is the list's generator's; the model draws from one of
// its own.
struct Shuffle : Simple<Shuffle> {
  void apply(Model& model) const override {
    const std::vector<std::size_t> shown = model.Shown();
    std::vector<ModelRow> rows;
    for (const std::size_t i : shown) rows.push_back(model.rows[i]);
    SortRows(rows, [&](const ModelRow&, const ModelRow&) { return model.generator.Draw() == 1 ? 1 : -1; });
    for (std::size_t i = 0; i < shown.size(); ++i) model.rows[shown[i]] = rows[i];
  }
  void Run(Rig& rig) const { rig.commands.A_ShuffleExecute(); }
  void show(std::ostream& os) const override { os << "Shuffle"; }
};

struct RemoveNA : Simple<RemoveNA> {
  void apply(Model& model) const override {
    const std::vector<std::size_t> shown = model.Shown();
    std::vector<bool> gone(model.rows.size(), false);
    for (const std::size_t i : shown) {
      const std::string& name = model.rows[i].item.EntryName;
      gone[i] = name == "gone.mod" || name == "empty.mod";
    }
    Erase(model, gone);
  }
  static void Erase(Model& model, const std::vector<bool>& gone) {
    std::vector<ModelRow> kept;
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
      if (!gone[i]) kept.push_back(model.rows[i]);
      else if (model.rows[i].id == model.selected) model.selected = 0;
    }
    model.rows = kept;
  }
  void Run(Rig& rig) const { rig.commands.A_RemoveNAExecute(); }
  void show(std::ostream& os) const override { os << "RemoveNA"; }
};

struct RemoveDub : Simple<RemoveDub> {
  void apply(Model& model) const override {
    const std::vector<std::size_t> shown = model.Shown();
    std::vector<bool> gone(model.rows.size(), false);
    for (std::size_t a = 0; a < shown.size(); ++a)
      for (std::size_t b = a + 1; b < shown.size(); ++b)
        if (model.rows[shown[a]].item.EntryName == model.rows[shown[b]].item.EntryName) gone[shown[a]] = true;
    RemoveNA::Erase(model, gone);
  }
  void Run(Rig& rig) const { rig.commands.A_RemoveDubExecute(); }
  void show(std::ostream& os) const override { os << "RemoveDub"; }
};

struct Clear : Simple<Clear> {
  void apply(Model& model) const override {
    std::vector<bool> gone(model.rows.size(), false);
    for (const std::size_t i : model.Shown()) gone[i] = true;
    RemoveNA::Erase(model, gone);
  }
  void Run(Rig& rig) const { rig.commands.A_ClearListExecute(); }
  void show(std::ostream& os) const override { os << "Clear"; }
};

// The filter as the field sets it; the selection stays on its row when the
// row is still shown.
struct Filter : Command {
  std::string word = *rc::gen::element<std::string>("", "a", "x", "1", "song");
  void apply(Model& model) const override {
    model.filter = word;
    if (model.SelectedIndex() < 0) model.selected = 0;
  }
  void run(const Model& model, Rig& rig) const override {
    const RowId selected = model.SelectedIndex() >= 0 ? model.selected : 0;
    rig.view.Model().SetFilter(word.empty() ? PlayList::Filter() : PlayList::Filter(ListFilter(QString::fromStdString(word))));
    rig.view.SelectRow(rig.view.List().IndexOf(selected));
    Model after = model;
    apply(after);
    Check(after, rig);
  }
  void show(std::ostream& os) const override { os << "Filter \"" << word << '"'; }
};

// What a row's file told arrives, for a row that may be hidden, or for one
// that is gone already (nothing happens then).
struct Facts : Command {
  int pick = *rc::gen::inRange(0, 40);
  std::string title = *rc::gen::element<std::string>("Song", "another", "");
  std::int64_t length = *rc::gen::element<std::int64_t>(-1, 5000, 61000);
  void apply(Model& model) const override {
    if (pick < int(model.rows.size())) model.rows[std::size_t(pick)].facts = {title, "", "", length};
  }
  void run(const Model& model, Rig& rig) const override {
    const RowId id = pick < int(model.rows.size()) ? model.rows[std::size_t(pick)].id : RowId(100000 + pick);
    rig.view.Model().SetFacts(id, FactsState::Read, {title, "", "", length});
    Model after = model;
    apply(after);
    Check(after, rig);
  }
  void show(std::ostream& os) const override { os << "Facts row " << pick << " \"" << title << "\" " << length; }
};

RC_GTEST_PROP(PlayListCommands, KeepEveryRowWithItsIdAndTheShownRowsInOrder, ()) {
  Rig rig;
  Model model;
  rc::state::check(model, rig,
                   rc::state::gen::execOneOfWithArgs<Add, Add, Select, Select, Delete, Move, HeaderClick, Sort, Shuffle,
                                                     RemoveNA, RemoveDub, Clear, Filter, Facts, Facts>());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
