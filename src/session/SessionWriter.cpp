#include "SessionWriter.h"

namespace session {

SessionWriter::SessionWriter(SessionStore store) : store_(std::move(store)), thread_([this] { Run(); }) {}

SessionWriter::~SessionWriter() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SessionWriter::Put(Rows rows, const SessionPlace& place) {
  {
    const std::lock_guard lock(mutex_);
    if (rows)
      rows_ = std::move(rows);
    else if (owed_)
      rows_ = std::move(owed_);
    owed_.reset();
    place_ = place;
  }
  wake_.notify_one();
}

SessionState SessionWriter::Read() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return !writing_; });
  return store_.Read();
}

void SessionWriter::Flush() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return !writing_ && !place_ && !rows_; });
}

void SessionWriter::Forget() {
  std::unique_lock lock(mutex_);
  rows_.reset();
  owed_.reset();
  place_.reset();
  done_.wait(lock, [this] { return !writing_; });
  store_.Remove();
}

int SessionWriter::LastError() const {
  const std::lock_guard lock(mutex_);
  return lastError_;
}

std::uint64_t SessionWriter::Writes() const {
  const std::lock_guard lock(mutex_);
  return writes_;
}

void SessionWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || place_ || rows_; });
    if (!place_ && !rows_) return;  // ending, nothing left
    Rows rows = std::move(rows_);
    rows_.reset();
    std::optional<SessionPlace> place = std::move(place_);
    place_.reset();
    writing_ = true;
    lock.unlock();
    // The rows first: a place belongs with the rows' generation written
    // before it.
    int error = rows ? store_.WriteRows(*rows) : 0;
    if (error == 0 && place) error = store_.WritePlace(*place);
    lock.lock();
    writing_ = false;
    ++writes_;
    lastError_ = error;
    // Rows that failed are written with the next put, unless it brings
    // newer ones; they are not tried again at once (a full disk stays full).
    if (error != 0 && rows && !rows_) owed_ = std::move(rows);
    done_.notify_all();
  }
}

}  // namespace session
