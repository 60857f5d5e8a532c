// The play list's commands: adding, deleting, clearing, moving, sorting,
// shuffling, removing unavailable and duplicate entries, loading and saving
// list files, and the update rules that enable them. They work on the rows
// of the list view; file errors (ListFileError) go to the caller.
#pragma once

#include <deque>
#include <functional>
#include <span>
#include <string>

#include "FolderAdder.h"
#include "ListDialogs.h"
#include "PlayListView.h"
#include "ShuffleGenerator.h"
#include "Sorting.h"

namespace playlist {

class PlayListCommands {
 public:
  // `headerPicture(direction)` gives the triangle a sorted column shows.
  using HeaderPicture = std::function<QIcon(SortDirection)>;

  PlayListCommands(PlayListView& list, ListDialogs& dialogs, HeaderPicture headerPicture);

  // How "Load list" empties the list first; by default A_ClearListExecute.
  // The window routes it through the action, so the clear runs as the user's
  // "Clear list" would.
  void SetClearList(std::function<void()> clearList) { clearList_ = std::move(clearList); }

  // How a failure of work that goes on after its command returned (names
  // added after a folder's walk) is reported: `guard` runs the work and
  // shows what it throws. By default it runs it bare.
  using Guard = std::function<void(const std::function<void()>&)>;
  void SetGuard(Guard guard) { guard_ = std::move(guard); }

  // Adds one name (a ".m3u" name adds the rows of its list, a folder the
  // songs in it and its subfolders, walked in the background) or several,
  // at the end, in the order given: names after a folder are added once its
  // walk is done. Rows read before a list file failed stay; the error is
  // thrown on.
  void AddFile(const std::string& name);
  void AddFiles(std::span<const std::string> names);
  // AddFiles, but a name that fails (a list file that cannot be read) is
  // reported through the guard and the names after it still go in: the
  // names of the command line.
  void AddEachFile(std::span<const std::string> names);
  // A folder is being walked, or names wait for one.
  bool Adding() const { return folders_.Busy() || !waiting_.empty(); }

  void A_AddExecute();
  void A_AddFolderExecute();
  void A_DelExecute();
  void A_ClearListExecute();
  void A_UpExecute();
  void A_DownExecute();
  void A_SortExecute();
  void A_ShuffleExecute();
  void A_RemoveNAExecute();
  void A_RemoveDubExecute();
  void A_LoadListExecute();
  void A_SaveListExecute();
  // A click on column `column`'s header: flips the direction, sorts by the
  // column and shows the direction's triangle on it.
  void ListColumnClick(int column);

  bool A_DelUpdate() const;        // a row is selected
  bool A_ClearListUpdate() const;  // at least one row
  bool A_ShuffleUpdate() const;    // at least two rows
  bool A_UpUpdate() const;         // a row other than the first is selected
  bool A_DownUpdate() const;       // a row other than the last is selected
  bool A_SortUpdate() const { return A_ShuffleUpdate(); }
  bool A_RemoveNAUpdate() const { return A_ClearListUpdate(); }
  bool A_RemoveDubUpdate() const { return A_ClearListUpdate(); }
  bool A_SaveListUpdate() const { return A_ClearListUpdate(); }

  SortKey CurrentSortKey() const { return sortKey_; }
  SortDirection CurrentSortDirection() const { return sortDirection_; }

 private:
  enum class Failures { Throw, ReportEach };
  void AddNow(std::vector<std::string> names, Failures failures);
  void MoveSelected(int offset);
  void Sort();

  PlayListView& list_;
  ListDialogs& dialogs_;
  HeaderPicture headerPicture_;
  std::function<void()> clearList_;
  Guard guard_;
  FolderAdder folders_;
  std::deque<std::string> waiting_;  // names given after a folder that is being walked
  SortKey sortKey_ = SortKey::Name;
  SortDirection sortDirection_ = SortDirection::Ascending;
  ShuffleGenerator generator_;
};

}  // namespace playlist
