#include "PlayListCommands.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Cleanup.h"
#include "ListBuilder.h"
#include "ListFile.h"

namespace playlist {

PlayListCommands::PlayListCommands(PlayListView& list, ListDialogs& dialogs, HeaderPicture headerPicture)
    : list_(list), dialogs_(dialogs), headerPicture_(std::move(headerPicture)) {
  clearList_ = [this] { A_ClearListExecute(); };
  guard_ = [](const std::function<void()>& work) { work(); };
  QObject::connect(&folders_, &FolderAdder::rowsFound, [this](std::vector<PlayListItem>& rows) {
    list_.AppendRows(std::move(rows));
  });
  QObject::connect(&folders_, &FolderAdder::finished, [this] {
    std::vector<std::string> names(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    AddNow(std::move(names), Failures::ReportEach);
  });
}

namespace {

bool IsFolder(const std::string& name) {
  std::error_code error;
  return !name.empty() && std::filesystem::is_directory(name, error);
}

}  // namespace

void PlayListCommands::AddFiles(std::span<const std::string> names) {
  if (Adding()) {
    waiting_.insert(waiting_.end(), names.begin(), names.end());
    return;
  }
  AddNow(std::vector<std::string>(names.begin(), names.end()), Failures::Throw);
}

void PlayListCommands::AddEachFile(std::span<const std::string> names) {
  if (Adding()) {
    waiting_.insert(waiting_.end(), names.begin(), names.end());
    return;
  }
  AddNow(std::vector<std::string>(names.begin(), names.end()), Failures::ReportEach);
}

void PlayListCommands::AddNow(std::vector<std::string> names, Failures failures) {
  // Rows are collected and handed to the view in one batch; when a list file
  // fails half-way, the rows read until then are still added. A folder is
  // walked in the background, and the names after it wait for its end (and
  // then go in as AddEachFile's).
  std::vector<PlayListItem> rows;
  ListBuilder builder(rows);
  // Rows go to the list in one batch or a few; what a list file said of a
  // song (its title, its length) shows in its row until the file is read.
  std::size_t appended = 0;
  const auto append = [&] {
    const std::vector<RowId> ids = list_.AppendRows(std::move(rows));
    rows.clear();
    for (ListBuilder::Hint& hint : builder.TakeHints())
      if (hint.row >= appended && hint.row - appended < ids.size())
        list_.Model().SetFacts(ids[hint.row - appended], FactsState::Unread, hint.facts);
    appended += ids.size();
  };
  try {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!IsFolder(names[i])) {
        if (failures == Failures::Throw) {
          builder.AddFile(names[i]);
          continue;
        }
        try {
          builder.AddFile(names[i]);
        } catch (...) {
          // The rows before it go in first, then the error is shown.
          append();
          const std::exception_ptr failure = std::current_exception();
          guard_([&] { std::rethrow_exception(failure); });
        }
        continue;
      }
      append();
      folders_.Add(names[i]);
      waiting_.insert(waiting_.end(), std::make_move_iterator(names.begin() + std::ptrdiff_t(i) + 1),
                      std::make_move_iterator(names.end()));
      return;
    }
  } catch (...) {
    append();
    throw;
  }
  append();
}

void PlayListCommands::AddFile(const std::string& name) { AddFiles(std::span(&name, 1)); }

void PlayListCommands::A_AddExecute() {
  const std::vector<std::string> names = dialogs_.ChooseFilesToAdd();
  AddFiles(names);
}

void PlayListCommands::A_AddFolderExecute() {
  const std::string folder = dialogs_.ChooseFolderToAdd();
  if (!folder.empty()) AddFile(folder);
}

void PlayListCommands::A_DelExecute() {
  const int index = list_.SelectedIndex();
  if (index < 0) return;
  list_.DeleteRow(index);
  if (list_.Count() > 0) list_.SelectRow(index < list_.Count() ? index : -1);
}

void PlayListCommands::A_ClearListExecute() {
  // What is still being added goes too.
  folders_.Cancel();
  waiting_.clear();
  list_.DeleteAll();
}

void PlayListCommands::MoveSelected(int offset) {
  const int index = list_.SelectedIndex();
  const int neighbour = index + offset;
  if (index < 0 || neighbour < 0 || neighbour >= list_.Count()) return;
  // The rows change places, each with its id and mark; the selection goes
  // with the selected row.
  list_.SwapRows(index, neighbour);
  list_.SelectRow(neighbour, PlayListView::Scroll::IntoView);
}

void PlayListCommands::A_UpExecute() { MoveSelected(-1); }
void PlayListCommands::A_DownExecute() { MoveSelected(+1); }

void PlayListCommands::Sort() {
  const SortKey key = sortKey_;
  const SortDirection direction = sortDirection_;
  list_.SortRows([this, key, direction](const ListEntry& a, const ListEntry& b) {
    return ListCompare(a, b, key, direction, generator_);
  });
}

void PlayListCommands::ListColumnClick(int column) {
  if (column < 0 || column >= ListColumnCount) return;
  sortDirection_ = Flipped(sortDirection_);
  sortKey_ = ListColumns[column].key;
  Sort();
  list_.SetHeaderPicture(column, headerPicture_(sortDirection_));
}

void PlayListCommands::A_SortExecute() {
  sortKey_ = SortKey::Name;
  Sort();
}

void PlayListCommands::A_ShuffleExecute() {
  const SortKey kept = sortKey_;
  sortKey_ = SortKey::Random;
  Sort();
  sortKey_ = kept;
}

void PlayListCommands::A_RemoveNAExecute() {
  const std::vector<PlayListItem> rows = list_.Rows();
  list_.DeleteMarked(UnavailableMarks(rows));
}

void PlayListCommands::A_RemoveDubExecute() {
  const std::vector<PlayListItem> rows = list_.Rows();
  list_.DeleteMarked(DuplicateMarks(rows));
}

void PlayListCommands::A_LoadListExecute() {
  const std::string name = dialogs_.ChooseListToLoad();
  if (name.empty()) return;
  clearList_();
  AddFile(name);
}

void PlayListCommands::A_SaveListExecute() {
  if (list_.Count() == 0) return;
  const std::string name = dialogs_.ChooseListToSave();
  if (name.empty()) return;
  if (IsWriteProtected(name) && !dialogs_.ConfirmReplacingProtected(name)) return;
  const std::vector<PlayListItem> rows = list_.Rows();
  std::vector<SongFacts> facts;
  facts.reserve(rows.size());
  for (int i = 0; i < list_.Count(); ++i) facts.push_back(list_.List().At(i).facts.Expanded());
  const std::vector<PlayListItem> leftOut = WriteListFile(name, rows, facts);
  if (!leftOut.empty()) throw ListLinesError(name, leftOut);
}

bool PlayListCommands::A_DelUpdate() const { return list_.SelectedIndex() >= 0; }
bool PlayListCommands::A_ClearListUpdate() const { return list_.Count() >= 1; }
bool PlayListCommands::A_ShuffleUpdate() const { return list_.Count() >= 2; }

bool PlayListCommands::A_UpUpdate() const { return list_.SelectedIndex() > 0; }

bool PlayListCommands::A_DownUpdate() const {
  const int index = list_.SelectedIndex();
  return index >= 0 && index < list_.Count() - 1;
}

}  // namespace playlist
