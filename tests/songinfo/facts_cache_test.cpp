// The cache on the disk: what is stored comes back in a new process's cache
// (RapidCheck: any paths, texts and answers), only while the file keeps its
// stamp; a damaged or cut file loads the entries that are whole; entries
// read from the file answer through appends and rewrites of it, also while
// other threads store and flush, and one damaged on the disk after loading
// is a miss; a writer killed at random moments leaves each entry whole or
// absent; a folder that is not the user's own keeps it in memory.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "../support/MpegFixtures.h"
#include "FactsCache.h"

namespace {

using playlist::SongFacts;
using songinfo::Answer;
using songinfo::FactsCache;
using songinfo::FileStamp;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What the test's writers store for their entry number `i`.
std::string PathOf(std::uint64_t i) { return "/music/folder " + std::to_string(i % 97) + "/song " + std::to_string(i) + ".flac"; }
FileStamp StampOf(std::uint64_t i) { return {1000 + i, std::int64_t(i) * 1'000'000'007, i * 3}; }
Answer AnswerOf(std::uint64_t i) {
  if (i % 7 == 3) return std::nullopt;
  return SongFacts{"Title " + std::to_string(i), "Artist " + std::string(i % 13, 'a'), i % 2 ? "Album" : "",
                   std::int64_t(i * 1000 + 1)};
}

// The texts as the cache keeps them: at most 1024 bytes, cut at a
// character's start.
std::string Kept(std::string text) {
  if (text.size() <= songinfo::MaxRecordText) return text;
  std::size_t end = songinfo::MaxRecordText;
  while ((std::uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

Answer KeptAnswer(Answer answer) {
  if (answer) {
    answer->title = Kept(answer->title);
    answer->artist = Kept(answer->artist);
    answer->album = Kept(answer->album);
  }
  return answer;
}

struct StoredEntry {
  std::string path;
  FileStamp stamp;
  Answer answer;
};

rc::Gen<std::string> Text() {
  return rc::gen::oneOf(rc::gen::string<std::string>(),
                        rc::gen::just(std::string("Ночной поезд ") + std::string(1100, 'x') + "é"),
                        rc::gen::map(rc::gen::inRange(1020, 1030), [](int n) { return std::string(std::size_t(n), 'a') + "ü€"; }));
}

rc::Gen<StoredEntry> Entry() {
  return rc::gen::build<StoredEntry>(
      rc::gen::set(&StoredEntry::path, rc::gen::map(rc::gen::nonEmpty(rc::gen::string<std::string>()),
                                                    [](std::string s) { return "/" + s; })),
      rc::gen::set(&StoredEntry::stamp,
                   rc::gen::build<FileStamp>(rc::gen::set(&FileStamp::size), rc::gen::set(&FileStamp::mtimeNs),
                                             rc::gen::set(&FileStamp::inode))),
      rc::gen::set(&StoredEntry::answer,
                   rc::gen::map(rc::gen::maybe(rc::gen::build<SongFacts>(
                                    rc::gen::set(&SongFacts::title, Text()), rc::gen::set(&SongFacts::artist, Text()),
                                    rc::gen::set(&SongFacts::album, Text()),
                                    rc::gen::set(&SongFacts::lengthMs,
                                                 rc::gen::inRange<std::int64_t>(-1, 1'000'000'000'000)))),
                                [](rc::Maybe<SongFacts> facts) { return facts ? Answer(*facts) : Answer(); })));
}

class CacheFolder : public testing::Test {
 protected:
  fixtures::TempDir dir;
  std::string folder = dir.file("korvalen");
  std::string file = folder + "/song-facts";
};

RC_GTEST_PROP(FactsCacheProperty, WhatIsStoredLoadsAgainTheLastForEachPath, ()) {
  const auto entries = *rc::gen::container<std::vector<StoredEntry>>(Entry());
  const auto flushes = *rc::gen::inRange(1, 4);
  fixtures::TempDir dir;
  const std::string file = dir.file("cache/song-facts");
  std::map<std::string, StoredEntry> last;
  {
    FactsCache cache(file);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      cache.Store(entries[i].path, entries[i].stamp, entries[i].answer);
      last[entries[i].path] = entries[i];
      if (i % std::size_t(flushes) == 0) RC_ASSERT(cache.Flush() == 0);
    }
  }  // the rest is flushed as the cache goes
  FactsCache loaded(file);
  RC_ASSERT(loaded.Entries() == last.size());
  for (const auto& [path, entry] : last) {
    const std::optional<Answer> found = loaded.Find(path, entry.stamp);
    RC_ASSERT(found.has_value());
    RC_ASSERT(*found == KeptAnswer(entry.answer));
  }
}

TEST_F(CacheFolder, AnEntryAnswersOnlyWhileTheFileKeepsItsStamp) {
  const FileStamp stamp{4000, 1'700'000'000'123'456'789, 42};
  {
    FactsCache cache(file);
    cache.Store("/music/a.mp3", stamp, SongFacts{"A", "B", "C", 61000});
    cache.Store("/music/broken.mp3", stamp, std::nullopt);
  }
  FactsCache cache(file);
  EXPECT_EQ(cache.Find("/music/a.mp3", stamp), Answer(SongFacts{"A", "B", "C", 61000}));
  // Unreadable is remembered as such: nothing to read again.
  EXPECT_EQ(cache.Find("/music/broken.mp3", stamp), std::optional<Answer>(Answer()));
  struct Change {
    const char* what;
    FileStamp stamp;
  };
  for (const Change& change : {Change{"size", {4001, stamp.mtimeNs, 42}}, Change{"mtime", {4000, stamp.mtimeNs + 1, 42}},
                               Change{"inode", {4000, stamp.mtimeNs, 43}}}) {
    EXPECT_EQ(cache.Find("/music/a.mp3", change.stamp), std::nullopt) << change.what;
    EXPECT_EQ(cache.Find("/music/broken.mp3", change.stamp), std::nullopt) << change.what;
  }
  EXPECT_EQ(cache.Find("/music/other.mp3", stamp), std::nullopt);
  // A new reading takes the old one's place.
  cache.Store("/music/a.mp3", {1, 2, 3}, SongFacts{"New", "", "", 5});
  EXPECT_EQ(cache.Find("/music/a.mp3", stamp), std::nullopt);
  EXPECT_EQ(cache.Find("/music/a.mp3", {1, 2, 3}), Answer(SongFacts{"New", "", "", 5}));
  EXPECT_EQ(cache.Entries(), 2u);
}

// Every cut of a file, and every byte of it changed, loads without a fault:
// each entry found is the one stored, and all but those the damage touched
// are found.
TEST_F(CacheFolder, ADamagedFileLoadsTheEntriesThatAreWhole) {
  constexpr std::uint64_t Count = 6;
  {
    FactsCache cache(file);
    for (std::uint64_t i = 0; i < Count; ++i) cache.Store(PathOf(i), StampOf(i), AnswerOf(i));
  }
  const std::string whole = ReadAll(file);
  const auto check = [&](const std::string& bytes, std::uint64_t leastFound, const std::string& what) {
    WriteAll(file, bytes);
    FactsCache cache(file);
    std::uint64_t found = 0;
    for (std::uint64_t i = 0; i < Count; ++i) {
      const std::optional<Answer> answer = cache.Find(PathOf(i), StampOf(i));
      if (!answer) continue;
      ++found;
      EXPECT_EQ(*answer, AnswerOf(i)) << what;
    }
    EXPECT_GE(found, leastFound) << what;
  };
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) check(whole.substr(0, cut), 0, "cut at " + std::to_string(cut));
  // A changed byte costs its own entry at most (the header: all of them).
  for (std::size_t at = 8; at < whole.size(); ++at) {
    std::string damaged = whole;
    damaged[at] = char(damaged[at] ^ 0x5A);
    check(damaged, Count - 1, "byte " + std::to_string(at) + " changed");
  }
  // Garbage between entries, then entries again.
  check(whole + std::string(3000, 'K') + "KvFa" + std::string(100, '\xff') + whole.substr(8), Count, "garbage");
}

ino_t InodeOf(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One cache stores batches and flushes after each, the file appended to or
// written anew (when most of it is overwritten entries); after every flush
// each path's last entry answers, and no earlier one, in that cache (read
// back from the file) and in one loaded from it.
TEST_F(CacheFolder, FindAnswersThroughAppendsAndRewritesOfTheFile) {
  struct Batch {
    const char* what;
    std::uint64_t first, count;  // paths PathOf(first...)
    std::size_t titleBytes;
    int storesEach;
    bool rewritten;  // the file renamed over (a new inode) by the flush
  };
  const Batch batches[] = {
      {"the first flush writes the file", 0, 50, 10, 1, true},
      {"new paths are appended", 50, 50, 10, 1, false},
      {"some paths stored again are appended", 20, 40, 10, 1, false},
      {"overwritten entries past a mebibyte: written anew", 90, 20, 1000, 80, true},
      {"appended to the new file", 100, 30, 10, 1, false},
  };
  struct Entry {
    FileStamp stamp;
    Answer answer;
  };
  std::map<std::string, Entry> last;
  std::vector<std::pair<std::string, FileStamp>> overwritten;
  const auto check = [&](FactsCache& cache, const std::string& what) {
    ASSERT_EQ(cache.Entries(), last.size()) << what;
    for (const auto& [path, entry] : last) ASSERT_EQ(cache.Find(path, entry.stamp), entry.answer) << what << ": " << path;
    for (const auto& [path, stamp] : overwritten)
      if (!(last[path].stamp == stamp)) ASSERT_EQ(cache.Find(path, stamp), std::nullopt) << what << ": " << path;
  };
  FactsCache cache(file);
  std::uint64_t version = 0;
  for (const Batch& batch : batches) {
    for (int n = 0; n < batch.storesEach; ++n)
      for (std::uint64_t i = batch.first; i < batch.first + batch.count; ++i) {
        const std::string path = PathOf(i);
        if (last.contains(path)) overwritten.emplace_back(path, last[path].stamp);
        const FileStamp stamp{i, std::int64_t(++version), 7};
        const Answer answer = SongFacts{std::string(batch.titleBytes, char('a' + version % 26)), "Artist", "", std::int64_t(version)};
        cache.Store(path, stamp, answer);
        last[path] = {stamp, answer};
      }
    check(cache, std::string(batch.what) + ", before the flush");
    const ino_t before = InodeOf(file);
    ASSERT_EQ(cache.Flush(), 0) << batch.what;
    EXPECT_EQ(InodeOf(file) != before, batch.rewritten) << batch.what;
    check(cache, batch.what);
    FactsCache loaded(file);
    check(loaded, std::string(batch.what) + ", loaded again");
  }
}

// After the cache has loaded, its file is damaged under it: the entries the
// damage touched are misses (never another entry's answer), the others
// answer, and the cache goes on storing and flushing.
TEST_F(CacheFolder, AnEntryDamagedOnTheDiskAfterLoadingIsAMiss) {
  // Two entries of the same size, then a third.
  const std::string a = "/music/a.flac", b = "/music/b.flac", c = "/music/c.flac";
  const FileStamp stamp{1, 2, 3};
  const Answer answerA = SongFacts{"Title A", "X", "Y", 1}, answerB = SongFacts{"Title B", "X", "Y", 2},
               answerC = SongFacts{"Title C", "X", "Y", 3};
  std::string recordA, recordB, recordC;
  songinfo::AppendRecord(recordA, a, stamp, answerA);
  songinfo::AppendRecord(recordB, b, stamp, answerB);
  songinfo::AppendRecord(recordC, c, stamp, answerC);
  ASSERT_EQ(recordA.size(), recordB.size());
  struct Damage {
    const char* what;
    std::function<void(std::string& bytes, std::size_t atA, std::size_t atB)> change;
    bool aFound, bFound;
  };
  const Damage damages[] = {
      {"a byte of A changed", [](std::string& bytes, std::size_t atA, std::size_t) { bytes[atA + 60] ^= 1; },
       false, true},
      {"A and B swapped: each offset holds the other path",
       [&](std::string& bytes, std::size_t atA, std::size_t atB) {
         bytes.replace(atA, recordB.size(), recordB);
         bytes.replace(atB, recordA.size(), recordA);
       },
       false, false},
      {"the file cut inside B", [](std::string& bytes, std::size_t, std::size_t atB) { bytes.resize(atB + 20); }, true,
       false},
      {"the file emptied", [](std::string& bytes, std::size_t, std::size_t) { bytes.clear(); }, false, false},
  };
  for (const Damage& damage : damages) {
    std::filesystem::remove(file);
    {
      FactsCache cache(file);
      cache.Store(a, stamp, answerA);
      cache.Store(b, stamp, answerB);
      cache.Store(c, stamp, answerC);
    }
    FactsCache cache(file);
    ASSERT_EQ(cache.Entries(), 3u) << damage.what;
    std::string bytes = ReadAll(file);
    const std::size_t atA = bytes.find(recordA), atB = bytes.find(recordB);
    ASSERT_NE(atA, std::string::npos);
    ASSERT_NE(atB, std::string::npos);
    damage.change(bytes, atA, atB);
    // In place: the cache reads the same file through the descriptor it
    // keeps.
    std::fstream(file, std::ios::binary | std::ios::in | std::ios::out) << bytes;
    std::filesystem::resize_file(file, bytes.size());
    EXPECT_EQ(cache.Find(a, stamp), damage.aFound ? std::optional<Answer>(answerA) : std::nullopt) << damage.what;
    EXPECT_EQ(cache.Find(b, stamp), damage.bFound ? std::optional<Answer>(answerB) : std::nullopt) << damage.what;
    // Stored anew, an entry answers again, before and after a flush.
    cache.Store(b, {4, 5, 6}, answerB);
    EXPECT_EQ(cache.Find(b, {4, 5, 6}), answerB) << damage.what;
    cache.Flush();
    EXPECT_EQ(cache.Find(b, {4, 5, 6}), answerB) << damage.what;
  }
}

// Threads store and look up entries of their own while another flushes
// without a pause; the entries are big, so that the file is written anew
// while they store, until it has been several times. Each thread finds
// what it stored last, and a cache loaded at the end finds every last entry.
TEST_F(CacheFolder, StoresFindsAndFlushesOnManyThreadsAgree) {
  constexpr std::uint64_t Threads = 4, PathsEach = 20, MostStores = 1'000'000;
  constexpr std::size_t Rewrites = 6;
  const auto path = [](std::uint64_t thread, std::uint64_t i) { return PathOf(thread * 1000 + i % PathsEach); };
  const auto answer = [](std::uint64_t thread, std::uint64_t i) {
    return Answer(SongFacts{std::string(1000, char('a' + i % 26)), "Artist " + std::to_string(thread), "", std::int64_t(i)});
  };
  const auto stamp = [](std::uint64_t thread, std::uint64_t i) { return FileStamp{thread, std::int64_t(i), 1}; };
  std::uint64_t stores[Threads] = {};
  {
    FactsCache cache(file);
    std::atomic<bool> done{false};
    std::atomic<std::size_t> rewrites{0};
    std::thread flusher([&] {
      // A new file's inode differs from the one it replaces (both exist at
      // the rename); inode numbers come back later, so changes are counted.
      for (ino_t inode = 0; !done;) {
        cache.Flush();
        const ino_t now = InodeOf(file);
        if (inode != 0 && now != inode) ++rewrites;
        inode = now;
      }
    });
    std::vector<std::thread> threads;
    std::atomic<std::uint64_t> wrong{0};
    for (std::uint64_t t = 0; t < Threads; ++t)
      threads.emplace_back([&, t] {
        std::uint64_t i = 0;
        for (; i < MostStores && (i < 2 * PathsEach || rewrites < Rewrites); ++i) {
          cache.Store(path(t, i), stamp(t, i), answer(t, i));
          // This one, and one stored a round before.
          if (cache.Find(path(t, i), stamp(t, i)) != answer(t, i)) ++wrong;
          if (i >= PathsEach && cache.Find(path(t, i + 1), stamp(t, i + 1 - PathsEach)) != answer(t, i + 1 - PathsEach))
            ++wrong;
          // Not much faster than the flushes: each writes little to the disk.
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        stores[t] = i;
      });
    for (std::thread& thread : threads) thread.join();
    done = true;
    flusher.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(rewrites, Rewrites) << "the file was not written anew while threads stored";
  }
  FactsCache loaded(file);
  EXPECT_EQ(loaded.Entries(), Threads * PathsEach);
  for (std::uint64_t t = 0; t < Threads; ++t)
    for (std::uint64_t i = stores[t] - PathsEach; i < stores[t]; ++i)
      EXPECT_EQ(loaded.Find(path(t, i), stamp(t, i)), answer(t, i)) << t << " " << i;
}

TEST_F(CacheFolder, HostileBytesLoadWithoutAFault) {
  std::mt19937 random(11);
  std::string bytes = "KvFacts\x01";
  // Headers that claim the largest entries, over and over.
  for (int i = 0; i < 200000; ++i) bytes += i % 3 ? "KvFa\xff\x1b\0\0" : std::string(1, char(random()));
  WriteAll(file, bytes);
  FactsCache cache(file);
  EXPECT_EQ(cache.Entries(), 0u);
  cache.Store("/a", {1, 2, 3}, std::nullopt);
  EXPECT_EQ(cache.Flush(), 0);
  FactsCache again(file);
  EXPECT_EQ(again.Find("/a", {1, 2, 3}), std::optional<Answer>(Answer()));
}

// A child stores and flushes entries in a loop and is killed at a random
// moment; then the next child goes on with the same file. Each entry loaded
// is whole, one loaded once stays, and the file stays one that loads.
TEST_F(CacheFolder, AWriterKilledAtAnyMomentLeavesEachEntryWholeOrAbsent) {
  std::mt19937 random(20240611);
  constexpr std::uint64_t PerRound = 1'000'000;
  std::uint64_t everFound = 0;
  std::set<ino_t> inodes;
  std::set<std::uint64_t> loadedBefore;
  for (std::uint64_t round = 0; round < 40; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FactsCache cache(file);
      for (std::uint64_t i = round * PerRound;; ++i) {
        cache.Store(PathOf(i), StampOf(i), AnswerOf(i));
        // Flushes of one entry and of many; a few entries stored again and
        // again, so that the file is written anew now and then.
        for (std::uint64_t k = 0; k < 4; ++k) {
          const std::uint64_t again = round * PerRound + (i + k) % 50;
          cache.Store(PathOf(again), StampOf(again), AnswerOf(again));
        }
        if (random() % 5 == 0) cache.Flush();
      }
    }
    // Mostly within a few milliseconds; every fourth round long enough for
    // the file to be written anew on a slow build too.
    ::usleep(useconds_t(round % 4 == 3 ? 150000 + random() % 150000 : 500 + random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // What a kill may lose is the write under way: an entry loaded after
    // an earlier round is there still.
    FactsCache cache(file);
    std::uint64_t found = 0;
    for (std::uint64_t r = 0; r <= round; ++r)
      for (std::uint64_t i = r * PerRound; i < r * PerRound + 3000; ++i) {
        const std::optional<Answer> answer = cache.Find(PathOf(i), StampOf(i));
        if (!answer) {
          ASSERT_FALSE(loadedBefore.contains(i)) << "entry " << i << " lost in round " << round;
          continue;
        }
        ++found;
        ASSERT_EQ(*answer, AnswerOf(i)) << "entry " << i << " after round " << round;
        loadedBefore.insert(i);
      }
    everFound = std::max(everFound, found);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) inodes.insert(st.st_ino);
  }
  EXPECT_GT(everFound, 0u);
  // Written anew, by renaming a new file over it, more than once.
  EXPECT_GT(inodes.size(), 2u);
}

TEST_F(CacheFolder, AFolderOthersMayEnterKeepsTheCacheInMemory) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  FactsCache cache(file);
  cache.Store("/a", {1, 2, 3}, SongFacts{"A", "", "", 1});
  EXPECT_NE(cache.Flush(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(cache.Find("/a", {1, 2, 3}), Answer(SongFacts{"A", "", "", 1}));
}

TEST_F(CacheFolder, TheFolderIsMadePrivate) {
  {
    FactsCache cache(file);
    cache.Store("/a", {1, 2, 3}, std::nullopt);
  }
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(FactsCacheFile, FollowsTheCacheHome) {
  struct Case {
    const char* cacheHome;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  const char* savedCache = std::getenv("XDG_CACHE_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string keepCache = savedCache ? savedCache : "", keepHome = savedHome ? savedHome : "";
  for (const Case& c : {Case{"/x/cache", "/home/u", "/x/cache/korvalen/song-facts"},
                        Case{"/x/cache/", "/home/u", "/x/cache/korvalen/song-facts"},
                        Case{"relative", "/home/u", "/home/u/.cache/korvalen/song-facts"},
                        Case{nullptr, "/home/u", "/home/u/.cache/korvalen/song-facts"},
                        Case{nullptr, nullptr, ""}}) {
    c.cacheHome ? ::setenv("XDG_CACHE_HOME", c.cacheHome, 1) : ::unsetenv("XDG_CACHE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(FactsCache::DefaultFile(), c.expected);
  }
  savedCache ? ::setenv("XDG_CACHE_HOME", keepCache.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
  savedHome ? ::setenv("HOME", keepHome.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
