// The background reader: visible rows before background ones, a row asked
// for again moved ahead, forgotten rows dropped, results carrying their row
// and path; files answered from the cache until they change, unreadable ones
// not read again; nothing started before the first request, and a long
// queue dropped when the reader goes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "../support/MpegFixtures.h"
#include "FactsCache.h"
#include "FactsReader.h"

namespace {

using playlist::RowId;
using playlist::SongFacts;
using songinfo::Answer;
using songinfo::FactsReader;
using songinfo::Urgency;

int ThreadsOfThisProcess() {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (const dirent* entry = ::readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(tasks);
  return count;
}

// What the reader read and answered, and a gate that holds its reads.
struct Log {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = true;
  std::vector<std::string> reads;
  std::vector<std::tuple<RowId, std::string, Answer>> results;

  Answer read(const std::string& path) {
    std::unique_lock lock(mutex);
    reads.push_back(path);
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    if (path.ends_with(".bad")) return std::nullopt;
    return SongFacts{"facts of " + path, "", "", 1};
  }
  void result(RowId id, const std::string& path, const Answer& answer) {
    std::lock_guard lock(mutex);
    results.emplace_back(id, path, answer);
    changed.notify_all();
  }
  void waitForResults(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return results.size() >= count; });
  }
  void waitForReads(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reads.size() >= count; });
  }
  void setOpen(bool value) {
    std::lock_guard lock(mutex);
    open = value;
    changed.notify_all();
  }
};

std::unique_ptr<FactsReader> ReaderFor(Log& log, songinfo::FactsCache* cache = nullptr, unsigned threads = 1) {
  songinfo::FactsReaderSettings settings;
  settings.cache = cache;
  settings.threads = threads;
  settings.read = [&log](const std::string& path) { return log.read(path); };
  return std::make_unique<FactsReader>(
      [&log](RowId id, const std::string& path, const Answer& answer) { log.result(id, path, answer); }, settings);
}

class Songs : public testing::Test {
 protected:
  fixtures::TempDir dir;
  std::string song(int n, const char* ending = ".mp3") const {
    const std::string path = dir.file("song" + std::to_string(n) + ending);
    if (!std::filesystem::exists(path)) std::ofstream(path) << "song " << n;
    return path;
  }
};

TEST_F(Songs, VisibleRowsFirstEachAskedForOnceForgottenOnesDropped) {
  Log log;
  auto reader = ReaderFor(log);
  log.setOpen(false);
  reader->Request(100, song(0), Urgency::Background);  // taken at once; holds the worker
  log.waitForReads(1);
  for (int n = 1; n <= 5; ++n) reader->Request(RowId(n), song(n), Urgency::Background);
  reader->Request(6, song(6), Urgency::Visible);
  reader->Request(7, song(7), Urgency::Visible);
  reader->Request(3, song(3), Urgency::Visible);      // moves ahead, behind the visible ones
  reader->Request(6, song(6), Urgency::Visible);      // keeps its place
  reader->Request(1, song(11), Urgency::Background);  // keeps its place, read from the new path
  reader->Forget(4);
  reader->Request(8, song(8), Urgency::Background);
  reader->Forget(8);
  EXPECT_EQ(reader->Queued(), 6u);
  log.setOpen(true);
  log.waitForResults(7);
  reader.reset();

  std::vector<RowId> order;
  for (const auto& [id, path, answer] : log.results) {
    order.push_back(id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->title, "facts of " + path);
  }
  EXPECT_EQ(order, (std::vector<RowId>{100, 6, 7, 3, 1, 2, 5}));
  EXPECT_EQ(std::get<1>(log.results[4]), song(11));
}

TEST_F(Songs, ForgetAllDropsEveryQueuedRow) {
  Log log;
  auto reader = ReaderFor(log);
  log.setOpen(false);
  reader->Request(1, song(1), Urgency::Background);
  log.waitForReads(1);
  for (int n = 2; n <= 50; ++n) reader->Request(RowId(n), song(n), n % 2 ? Urgency::Visible : Urgency::Background);
  reader->ForgetAll();
  reader->Request(60, song(60), Urgency::Background);
  log.setOpen(true);
  log.waitForResults(2);
  reader.reset();
  ASSERT_EQ(log.results.size(), 2u);
  EXPECT_EQ(std::get<0>(log.results[1]), 60u);
}

TEST_F(Songs, TheCacheAnswersUntilAFileChanges) {
  songinfo::FactsCache cache(dir.file("cache/song-facts"));
  Log log;
  const std::string good = song(1), bad = song(2, ".bad"), missing = dir.file("missing.mp3");
  {
    auto reader = ReaderFor(log, &cache, 2);
    reader->Request(1, good, Urgency::Visible);
    reader->Request(2, bad, Urgency::Visible);
    reader->Request(3, missing, Urgency::Visible);
    log.waitForResults(3);
  }
  EXPECT_EQ(log.reads.size(), 2u);  // a missing file is not read
  // A new reader, as in the next run: nothing is read again, the bad file
  // neither.
  Log again;
  {
    songinfo::FactsCache next(dir.file("cache/song-facts"));
    auto reader = ReaderFor(again, &next, 2);
    reader->Request(11, good, Urgency::Background);
    reader->Request(12, bad, Urgency::Background);
    again.waitForResults(2);
    EXPECT_TRUE(again.reads.empty());
    std::map<RowId, Answer> answers;
    for (const auto& [id, path, answer] : again.results) answers[id] = answer;
    EXPECT_EQ(answers[11], Answer(SongFacts{"facts of " + good, "", "", 1}));
    EXPECT_EQ(answers[12], Answer());

    std::ofstream(good, std::ios::app) << " and more";
    reader->Request(13, good, Urgency::Background);
    again.waitForResults(3);
    EXPECT_EQ(again.reads, std::vector<std::string>{good});
  }
}

TEST_F(Songs, NothingStartsBeforeTheFirstRequestAndALongQueueIsDropped) {
  const int before = ThreadsOfThisProcess();
  Log log;
  auto reader = ReaderFor(log, nullptr, 2);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  log.setOpen(false);
  const std::string path = song(1);
  for (RowId id = 1; id <= 20000; ++id) reader->Request(id, path, Urgency::Background);
  EXPECT_EQ(ThreadsOfThisProcess(), before + 2);
  log.waitForReads(2);
  // The files under way are let go once the reader's end has begun (it drops
  // the queue at once, then waits for them); let go before, the workers
  // would go on through the queue.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    log.setOpen(true);
  });
  reader.reset();  // the two files under way are finished; the rest is dropped
  release.join();
  EXPECT_LT(log.reads.size(), 100u);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

}  // namespace
