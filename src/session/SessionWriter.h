// Writes the session on a thread of its own, so that a large list's rows
// never hold up the caller: what is put waits for the write under way, and
// a later put replaces what waits (the rows of a later put without rows stay
// due). No Qt.
//
// Every call comes from one thread (the window's); the writing thread only
// touches the store.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "SessionState.h"
#include "SessionStore.h"

namespace session {

class SessionWriter {
 public:
  using Rows = std::shared_ptr<const std::vector<SessionRow>>;

  explicit SessionWriter(SessionStore store);
  // Writes what waits, then ends the thread.
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  // `rows`: the list as it is now, or none when it did not change since the
  // rows last put; then the place. Returns at once.
  void Put(Rows rows, const SessionPlace& place);
  // What the files hold (SessionStore::Read), once the write under way is
  // done; later rows written go on from it.
  SessionState Read();
  // Returns once everything put is on the disk (or failed).
  void Flush();
  // Drops what waits, lets the write under way end and removes the files.
  void Forget();

  // The errno value of the last write that failed; 0 when none did.
  int LastError() const;
  // Writes done so far (rows and place count one).
  std::uint64_t Writes() const;

 private:
  void Run();

  SessionStore store_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  Rows rows_;  // due when set
  Rows owed_;  // rows whose write failed; due with the next put
  std::optional<SessionPlace> place_;
  bool writing_ = false;
  bool ending_ = false;
  int lastError_ = 0;
  std::uint64_t writes_ = 0;
  std::thread thread_;
};

}  // namespace session
