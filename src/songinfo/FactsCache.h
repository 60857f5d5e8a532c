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
// beside itself (reading the entries still good from the old file) and
// renames it over the old one. Either way a process killed at any moment
// leaves a file that loads: each entry whole and checked, or not there
// (those of the write under way), never one misread. What is not an entry
// (damage, a write cut short) is passed over.
//
// In memory the cache keeps only where each entry is (EntryIndex: 12 bytes
// a slot, found through the hash of its path) and the bytes of the entries
// not flushed yet. Find reads the others from the file, through a descriptor
// kept open, and takes what it reads only when it is a whole entry for that
// very path: an entry that the file no longer holds (changed or cut under
// the cache) is a miss. Loading reads the file once, a block at a time.
//
// Threading: every call may come from any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CacheRecord.h"
#include "EntryIndex.h"
#include "FileStamp.h"

namespace fileio {
class FileDescriptor;
}

namespace songinfo {

class FactsCache {
 public:
  // The largest cache file loaded or kept (about a million entries); past
  // it new entries are not stored (until a flush has written the file anew
  // without the entries overwritten).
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
  // AppendLocked's answer when the file is not as the cache left it (gone,
  // replaced, grown by another writer): it is then written anew.
  static constexpr int FileNotOurs = -1;

  void LoadLocked();
  std::size_t TotalBytesLocked() const { return fileBytes_ + pending_.size(); }
  bool CompactionDue() const;
  void AddPendingLocked(const std::string& record);
  void CompactPendingLocked();
  void ForgetFlushedLocked(std::size_t bytes);
  int AppendLocked(std::unique_lock<std::mutex>& lock);
  int RewriteLocked(std::unique_lock<std::mutex>& lock);

  const std::string file_;
  std::mutex ioMutex_;  // held through a flush, before mutex_, so that writes follow each other
  std::mutex mutex_;
  bool loaded_ = false;
  // The file on the disk is the header, then the first fileBytes_ bytes of
  // the entries, as reader_ reads them: the pending ones are appended.
  bool fileIsOurs_ = false;
  // The file the index's offsets below fileBytes_ are in (a file renamed
  // over or removed since is still read through it); null before one is.
  std::shared_ptr<const fileio::FileDescriptor> reader_;
  std::size_t fileBytes_ = 0;
  std::vector<char> pending_;  // the entries stored since, at offsets from fileBytes_ on
  std::size_t liveBytes_ = 0;  // of the entries the index leads to
  std::uint64_t layout_ = 0;   // counts rewrites of pending_, which move its entries
  EntryIndex index_;           // hash of the path → offset among the entries, after the file's header
};

}  // namespace songinfo
