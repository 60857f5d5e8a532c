#include "FactsCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <span>
#include <string_view>

#include "FileIo.h"
#include "PrivateFolder.h"
#include "ReplacementFile.h"

namespace songinfo {
namespace {

constexpr std::string_view FileHeader{"KvFacts\x01", 8};
// Past this many damaged entries that looked like entries at first, the rest
// of a file is not looked at: a hostile file cannot make loading checksum
// each of its bytes many times over.
constexpr int MostDamagedRecords = 4096;
// A file is written anew when what was overwritten takes more room than
// this beyond what is still good.
constexpr std::size_t SlackBytes = std::size_t(1) << 20;

std::uint64_t HashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

std::span<const char> From(const std::string& bytes, std::size_t offset) {
  return std::span<const char>(bytes).subspan(offset);
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The cache's folder, and the one above it (the cache home) when missing,
// as the base folder layout asks (mode 0700); whether the folder is this
// user's own.
bool MakeCacheFolder(const std::string& file) {
  const std::string folder = WithoutSlash(fileio::FolderPrefix(file));
  if (folder.empty()) return false;
  const std::string home = WithoutSlash(fileio::FolderPrefix(folder));
  if (!home.empty()) ::mkdir(home.c_str(), 0700);
  return fileio::MakeOwnFolder(folder);
}

// The whole file, when it is a plain file of at most `most` bytes.
std::optional<std::string> ReadCacheFile(const std::string& file, std::size_t most) {
  fileio::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > most)
    return std::nullopt;
  std::string bytes(std::size_t(st.st_size), '\0');
  if (fileio::ReadAllAt(fd.get(), bytes.data(), bytes.size(), 0) != 0) return std::nullopt;
  return bytes;
}

int AppendToFile(const std::string& file, const std::string& bytes) {
  fileio::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.isOpen()) return errno;
  if (const int failure = fileio::WriteAll(fd.get(), bytes.data(), bytes.size())) return failure;
  return fd.close();
}

int ReplaceFile(const std::string& file, const std::string& bytes) {
  fileio::ReplacementFile replacement;
  if (const int failure = replacement.Create(file, ".song-facts-")) return failure;
  if (const int failure = fileio::WriteAll(replacement.get(), bytes.data(), bytes.size())) return failure;
  return replacement.Commit();
}

}  // namespace

FactsCache::FactsCache(std::string file) : file_(std::move(file)) {}

FactsCache::~FactsCache() { Flush(); }

std::string FactsCache::DefaultFile() {
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  if (cacheHome && cacheHome[0] == '/') return WithoutSlash(cacheHome) + "/korvalen/song-facts";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithoutSlash(home) + "/.cache/korvalen/song-facts";
  return {};
}

void FactsCache::LoadLocked() {
  if (loaded_) return;
  loaded_ = true;
  if (file_.empty() || !fileio::IsOwnFolder(WithoutSlash(fileio::FolderPrefix(file_)))) return;
  std::optional<std::string> bytes = ReadCacheFile(file_, MaxFileBytes + FileHeader.size());
  if (!bytes || !bytes->starts_with(FileHeader)) return;
  bytes->erase(0, FileHeader.size());
  records_ = std::move(*bytes);
  int damaged = 0;
  for (std::size_t at = 0; at < records_.size();) {
    const std::optional<RecordView> record = ParseRecord(From(records_, at));
    if (!record) {
      if (++damaged > MostDamagedRecords) break;
      at = NextRecordStart(records_, at);
      continue;
    }
    const auto [entry, added] = index_.try_emplace(HashOf(record->path), std::uint32_t(at));
    if (!added) {
      liveBytes_ -= ParseRecord(From(records_, entry->second))->bytes;
      entry->second = std::uint32_t(at);
    }
    liveBytes_ += record->bytes;
    at += record->bytes;
  }
  flushed_ = records_.size();
  fileIsOurs_ = true;
}

bool FactsCache::CompactionDue() const { return records_.size() > 2 * liveBytes_ + SlackBytes; }

void FactsCache::CompactLocked() {
  std::string live;
  live.reserve(liveBytes_);
  for (auto& [hash, offset] : index_) {
    const std::size_t bytes = ParseRecord(From(records_, offset))->bytes;
    const std::size_t at = live.size();
    live.append(records_, offset, bytes);
    offset = std::uint32_t(at);
  }
  records_ = std::move(live);
  // The file no longer matches what is in memory: the next flush writes it
  // whole.
  fileIsOurs_ = false;
  flushed_ = 0;
  ++layout_;
}

std::optional<Answer> FactsCache::Find(const std::string& path, const FileStamp& stamp) {
  std::lock_guard lock(mutex_);
  LoadLocked();
  const auto entry = index_.find(HashOf(path));
  if (entry == index_.end()) return std::nullopt;
  const std::optional<RecordView> record = ParseRecord(From(records_, entry->second));
  if (!record || record->path != path || !(record->stamp == stamp)) return std::nullopt;
  return record->answer();
}

void FactsCache::Store(const std::string& path, const FileStamp& stamp, const Answer& answer) {
  std::lock_guard lock(mutex_);
  LoadLocked();
  const std::size_t at = records_.size();
  if (!AppendRecord(records_, path, stamp, answer)) return;
  const std::size_t bytes = records_.size() - at;
  if (records_.size() > MaxFileBytes) {
    records_.resize(at);
    if (!CompactionDue()) return;
    CompactLocked();
    if (records_.size() + bytes > MaxFileBytes) return;
    AppendRecord(records_, path, stamp, answer);
  }
  const std::size_t offset = records_.size() - bytes;
  const auto [entry, added] = index_.try_emplace(HashOf(path), std::uint32_t(offset));
  if (!added) {
    liveBytes_ -= ParseRecord(From(records_, entry->second))->bytes;
    entry->second = std::uint32_t(offset);
  }
  liveBytes_ += bytes;
}

int FactsCache::Flush() {
  std::lock_guard io(ioMutex_);
  std::unique_lock lock(mutex_);
  if (file_.empty() || !loaded_ || flushed_ == records_.size()) return 0;
  if (CompactionDue()) CompactLocked();
  const bool whole = !fileIsOurs_;
  const std::string bytes = whole ? std::string(FileHeader) + records_ : records_.substr(flushed_);
  const std::size_t upTo = records_.size();
  const std::uint64_t layout = layout_;
  lock.unlock();

  int failure = 0;
  if (!MakeCacheFolder(file_))
    failure = EACCES;
  else
    failure = whole ? ReplaceFile(file_, bytes) : AppendToFile(file_, bytes);

  lock.lock();
  // Compacted meanwhile (a store that met the size limit): what was written
  // no longer says where the file stands, and the next flush writes it whole.
  if (layout != layout_) return failure;
  if (failure == 0) {
    fileIsOurs_ = true;
    flushed_ = upTo;
  } else if (!whole && failure == ENOENT) {
    // The file went: the next flush makes it again, whole.
    fileIsOurs_ = false;
  }
  return failure;
}

std::size_t FactsCache::Entries() {
  std::lock_guard lock(mutex_);
  LoadLocked();
  return index_.size();
}

}  // namespace songinfo
