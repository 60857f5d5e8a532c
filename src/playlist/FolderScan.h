// A folder's songs found in the background: the folder is walked on a
// thread of its own, and the rows of the files the format registry plays
// (told by their names, as the open dialog's filter tells them) are handed
// on in batches.
//
// The order is the one the folder shows when sorted by name: in each folder
// its files and subfolders together in NaturalLess order, a subfolder's
// songs in its place. Symbolic links are followed; a folder reached a second
// time (the same device and inode: a link to an ancestor or to a folder seen
// already) is passed over, so every walk ends. Folders that cannot be read,
// names that lead nowhere and files of any other kind are passed over
// without a word. Lists (".m3u") are not songs and stay out; game music
// packages are in, as the registry plays them.
//
// Each row is the one RowFor makes for the file's full name (the folder as
// given, then "/" and the names below it), its size from the scan's own
// stat. Only the names of the folders on the way down to the one being
// walked are held, never the whole tree's.
//
// Threads: the callbacks run on the scan's thread, one at a time, batches in
// order and `done` after the last; `done` only when the walk came to its
// end by itself. Once Stop() (or the destructor) has returned no callback
// runs any more. A callback must not destroy or stop its own scan.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PlayListItem.h"

namespace playlist {

class FolderScan {
 public:
  using BatchSink = std::function<void(std::vector<PlayListItem>&& rows)>;
  using DoneSink = std::function<void()>;

  // The first batches are small, so that the first rows show at once; later
  // ones grow to at most MaxBatchRows, or what was found in BatchInterval.
  static constexpr std::size_t FirstBatchRows = 16;
  static constexpr std::size_t MaxBatchRows = 4096;
  static constexpr std::chrono::milliseconds BatchInterval{50};

  // Starts walking `folder` at once. A name that is not a folder (links
  // followed) gives no rows, then `done`.
  FolderScan(std::string folder, BatchSink batch, DoneSink done);
  ~FolderScan();
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  // Ends the walk (within the entry it is at, even inside a large folder)
  // and waits for its thread.
  void Stop();

 private:
  std::jthread thread_;
};

}  // namespace playlist
