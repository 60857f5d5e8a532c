// The cache on the disk: what is stored comes back in a new process's cache
// (RapidCheck: any paths, texts and answers), only while the file keeps its
// stamp; a damaged or cut file loads the entries that are whole; a writer
// killed at random moments leaves each entry whole or absent; a folder that
// is not the user's own keeps it in memory.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <set>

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
