// The song facts of files read before, kept on the disk between runs, so
// that a list of songs already seen is filled without reading them again.
// An entry is what reading a file gave (its facts, or that it was no song)
// under the file's path and stamp: it answers only while the file still has
// that stamp, and a file that could not be read is not tried again until
// it changes.
//
// The file (CacheRecord.h for an entry's bytes) is a header and the entries
// one after another, a new entry for a path coming after the old one.
// Entries stored are kept in memory until Flush appends them in one write;
// when most of the file is entries overwritten since, Flush writes it anew
// beside itself and renames it over the old one. Either way a process
// killed at any moment leaves a file that loads: each entry whole and
// checked, or not there (those of the write under way), never one
// misread. What is not an entry (damage, a write cut short) is passed over.
//
// In memory each entry is kept once, as its bytes in the file, and found
// through the hash of its path.
//
// Threading: every call may come from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "CacheRecord.h"
#include "FileStamp.h"

namespace songinfo {

class FactsCache {
 public:
  // The largest cache file loaded or kept (about a million entries); past
  // it new entries are not stored.
  static constexpr std::size_t MaxFileBytes = std::size_t(256) << 20;

  // The cache in the file `file` (DefaultFile(), or a test's), whose folder
  // is made (mode 0700) at the first Flush; it must be a folder of this
  // user's own that no one else may enter, or the cache stays in memory.
  // Empty: in memory only. Nothing is read or made until the cache is first
  // used.
  explicit FactsCache(std::string file);
  // Flushes.
  ~FactsCache();
  FactsCache(const FactsCache&) = delete;
  FactsCache& operator=(const FactsCache&) = delete;

  // "$XDG_CACHE_HOME/korvalen/song-facts", or without an absolute
  // XDG_CACHE_HOME "$HOME/.cache/korvalen/song-facts"; empty without a
  // home.
  static std::string DefaultFile();

  // What reading `path` gave when it had `stamp`; nullopt when the cache
  // does not know (never read, or changed since).
  std::optional<Answer> Find(const std::string& path, const FileStamp& stamp);
  // Remembers `answer` for `path` as it is with `stamp`, in place of what was
  // known of it. A path longer than MaxRecordPath is not kept.
  void Store(const std::string& path, const FileStamp& stamp, const Answer& answer);
  // Writes what was stored since the last flush. 0, or the errno value of
  // the failure (the entries then stay in memory and go with the next
  // flush); 0 also for a cache in memory only.
  int Flush();

  // How many paths the cache knows.
  std::size_t Entries();

 private:
  void LoadLocked();
  bool CompactionDue() const;
  void CompactLocked();

  const std::string file_;
  std::mutex ioMutex_;  // held through a flush, before mutex_, so that writes follow each other
  std::mutex mutex_;
  bool loaded_ = false;
  bool fileIsOurs_ = false;  // the file on the disk has the header: entries are appended
  std::string records_;      // every entry, live or overwritten, as in the file after its header
  std::size_t flushed_ = 0;  // records_ up to here are on the disk
  std::size_t liveBytes_ = 0;
  std::uint64_t layout_ = 0;  // counts compactions, which move every entry
  std::unordered_map<std::uint64_t, std::uint32_t> index_;  // hash of the path → offset in records_
};

}  // namespace songinfo
