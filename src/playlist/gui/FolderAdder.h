// Whole folders added to the play list in the background: each folder given
// is walked by a FolderScan, and its rows come back to the window's thread
// in batches, in the folders' order.
//
// Folders given while a walk runs wait their turn, so the rows of a folder
// all come before those of the folder given after it. Everything here runs
// on the thread that owns the adder (the window's); the walk's batches are
// posted to it and handed on as they are.
#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FolderScan.h"
#include "PlayListItem.h"

namespace playlist {

class FolderAdder : public QObject {
  Q_OBJECT

 public:
  explicit FolderAdder(QObject* parent = nullptr);
  // Cancels what runs and waits for its thread.
  ~FolderAdder() override;

  // Walks `folder` when the folders given before it are done.
  void Add(const std::string& folder);
  // Ends the walk that runs, forgets the folders waiting, and drops the
  // batches found but not handed on yet: neither rowsFound nor finished
  // follows until the next Add.
  void Cancel();
  // Whether a folder is being walked or waits.
  bool Busy() const;

 signals:
  // The next rows, in order. Connect directly (in this thread): a receiver
  // may move the rows out (the list view's AppendRows(std::move(rows))).
  void rowsFound(std::vector<playlist::PlayListItem>& rows);
  // Every folder given has been walked to its end.
  void finished();

 private:
  void StartNext();
  void Deliver(std::uint64_t generation, std::vector<PlayListItem>& rows);
  void ScanDone(std::uint64_t generation);

  std::deque<std::string> waiting_;
  std::unique_ptr<FolderScan> scan_;
  // Counts the walks started; what a walk posts carries its number, so a
  // batch of a walk that was cancelled is known and dropped.
  std::uint64_t generation_ = 0;
};

}  // namespace playlist
