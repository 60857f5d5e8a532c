// Reads the song facts of the play list's rows in the background: a few
// worker threads at low priority take the rows asked for, visible ones
// first, answer from the cache when a file has not changed since it was read
// (one stat) and read the file otherwise (ReadSongFacts), storing what it
// gave.
//
// Nothing is started before the first request: a list that asks for nothing
// costs no thread and loads no cache. The threads, as many as the processor
// has cores (at most MaxThreads), then stay until the reader goes.
//
// Threading: Request, Forget and ForgetAll may come from any thread, also
// from inside the result function. The result function runs on a worker
// thread, for one row at a time on that thread, and may run on several
// workers at once; a row forgotten while its file was being read still
// gets its result, and a row asked for again while it is read gets another,
// so the receiver checks that the row is still there. The destructor drops
// what is still queued, waits for the files being read (one each) and calls
// no result function after it began.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CacheRecord.h"
#include "SongFacts.h"

namespace songinfo {

class FactsCache;

// How soon a row's facts are wanted.
enum class Urgency : std::uint8_t {
  Background,  // a row out of sight: after every visible one, in the order asked
  Visible,     // a row on the screen: before every background one, in the order asked
};

// What a reader reads with.
struct FactsReaderSettings {
  FactsCache* cache = nullptr;  // none: every file is read; else it outlives the reader
  unsigned threads = 0;         // 0: one a core
  // How a file is read; empty: ReadSongFacts.
  std::function<Answer(const std::string& path)> read;
};

class FactsReader {
 public:
  static constexpr unsigned MaxThreads = 8;

  // The row, the path it was asked for with, and the facts (nullopt: the
  // file is missing or no song).
  using ResultFunction =
      std::function<void(playlist::RowId id, const std::string& path, const std::optional<playlist::SongFacts>& facts)>;
  using ReadFunction = std::function<Answer(const std::string& path)>;
  using Settings = FactsReaderSettings;

  explicit FactsReader(ResultFunction onResult, Settings settings = {});
  ~FactsReader();
  FactsReader(const FactsReader&) = delete;
  FactsReader& operator=(const FactsReader&) = delete;

  // Queues the row `id` (not 0) to be read from `path`. Asked again while
  // still queued, the row is read once, from the path asked last; asked
  // again as Visible while queued in the background, it goes on among the
  // visible rows, behind those there.
  void Request(playlist::RowId id, std::string path, Urgency urgency);
  // Request for many rows at once (a batch of a folder's walk): one lock
  // and at most one wake-up a worker.
  using Row = std::pair<playlist::RowId, std::string>;
  void Request(std::vector<Row> rows, Urgency urgency);
  // Drops the queued work of a row that went from the list.
  void Forget(playlist::RowId id);
  void ForgetAll();

  // How many rows wait (for tests and the list's progress).
  std::size_t Queued();

 private:
  struct Job {
    std::string path;
    std::uint64_t ticket = 0;  // the entry of the queues that stands for it
    Urgency urgency = Urgency::Background;
  };
  using QueueEntry = std::pair<playlist::RowId, std::uint64_t>;

  void StartLocked();
  bool TakeLocked(playlist::RowId& id, std::string& path);
  void DropStaleLocked();
  void Work();

  const ResultFunction onResult_;
  FactsCache* const cache_;
  const unsigned threadCount_;
  const ReadFunction read_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  unsigned idle_ = 0;       // workers waiting for work
  unsigned wakesOwed_ = 0;  // of them, woken and not yet up
  std::uint64_t nextTicket_ = 0;
  std::unordered_map<playlist::RowId, Job> jobs_;
  // Entries whose ticket is no longer their row's are passed over.
  std::deque<QueueEntry> visible_, background_;
  std::size_t unflushed_ = 0;  // stores since the cache was last flushed
  std::vector<std::thread> workers_;
};

}  // namespace songinfo
