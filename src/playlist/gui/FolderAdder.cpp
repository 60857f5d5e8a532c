#include "FolderAdder.h"

#include <QMetaObject>
#include <utility>

namespace playlist {

FolderAdder::FolderAdder(QObject* parent) : QObject(parent) {}

FolderAdder::~FolderAdder() { Cancel(); }

void FolderAdder::Add(const std::string& folder) {
  waiting_.push_back(folder);
  if (!scan_) StartNext();
}

void FolderAdder::Cancel() {
  ++generation_;
  waiting_.clear();
  scan_.reset();
}

bool FolderAdder::Busy() const { return scan_ != nullptr || !waiting_.empty(); }

void FolderAdder::StartNext() {
  if (waiting_.empty()) {
    emit finished();
    return;
  }
  std::string folder = std::move(waiting_.front());
  waiting_.pop_front();
  const std::uint64_t generation = ++generation_;
  // The scan's callbacks run on its thread and only post: the rows and the
  // end travel as queued calls, which Qt drops if this object is gone.
  scan_ = std::make_unique<FolderScan>(
      std::move(folder),
      [this, generation](std::vector<PlayListItem>&& rows) {
        QMetaObject::invokeMethod(
            this, [this, generation, rows = std::move(rows)]() mutable { Deliver(generation, rows); },
            Qt::QueuedConnection);
      },
      [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] { ScanDone(generation); }, Qt::QueuedConnection);
      });
}

void FolderAdder::Deliver(std::uint64_t generation, std::vector<PlayListItem>& rows) {
  if (generation == generation_) emit rowsFound(rows);
}

void FolderAdder::ScanDone(std::uint64_t generation) {
  if (generation != generation_) return;
  // The walk's thread ends right after posting this.
  scan_.reset();
  StartNext();
}

}  // namespace playlist
