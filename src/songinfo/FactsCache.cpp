#include "FactsCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <span>
#include <string_view>

#include "FileBlocks.h"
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
// The entries not flushed yet grow by at least this much at a time.
constexpr std::size_t PendingStep = std::size_t(64) << 10;
constexpr std::size_t MagicBytes = 4;

std::uint64_t HashOf(std::string_view path) { return std::hash<std::string_view>{}(path); }

// The cache's folder, and the one above it (the cache home) when missing;
// whether the folder is this user's own.
bool MakeCacheFolder(const std::string& file) {
  return fileio::MakePlayerFolder(fileio::WithoutTrailingSlash(fileio::FolderPrefix(file)));
}

// The record that is `bytes` whole, when it is the entry of `path` with
// `stamp`.
std::optional<Answer> AnswerIn(std::span<const char> bytes, const std::string& path, const FileStamp& stamp) {
  const std::optional<RecordView> record = ParseRecord(bytes);
  if (!record || record->bytes != bytes.size() || record->path != path || !(record->stamp == stamp))
    return std::nullopt;
  return record->answer();
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

FactsCache::FactsCache(std::string file) : file_(std::move(file)) {}

FactsCache::~FactsCache() { Flush(); }

std::string FactsCache::DefaultFile() {
  const std::string folder = fileio::PlayerFolderIn("XDG_CACHE_HOME", ".cache");
  return folder.empty() ? folder : folder + "/song-facts";
}

void FactsCache::LoadLocked() {
  if (loaded_) return;
  loaded_ = true;
  if (file_.empty() || !fileio::IsOwnFolder(fileio::WithoutTrailingSlash(fileio::FolderPrefix(file_)))) return;
  auto reader = std::make_shared<fileio::FileDescriptor>(
      ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!reader->isOpen() || ::fstat(reader->get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      std::uint64_t(st.st_size) > MaxFileBytes + FileHeader.size() || std::size_t(st.st_size) < FileHeader.size())
    return;
  char header[FileHeader.size()];
  if (fileio::ReadAllAt(reader->get(), header, sizeof header, 0) != 0 ||
      std::string_view(header, sizeof header) != FileHeader)
    return;
  FileBlocks blocks(reader->get(), off_t(FileHeader.size()), std::size_t(st.st_size) - FileHeader.size());
  int damaged = 0;
  for (std::size_t at = 0; at < blocks.size();) {
    const std::optional<std::span<const char>> bytes = blocks.At(at, MaxRecordBytes);
    if (!bytes) {
      // Unreadable now: as if there were no file, which the first flush makes.
      index_ = EntryIndex();
      liveBytes_ = 0;
      return;
    }
    const std::optional<RecordView> record = ParseRecord(*bytes);
    if (!record) {
      if (++damaged > MostDamagedRecords) break;
      const std::size_t next = NextRecordStart(*bytes, 0);
      // No magic in what is read: the next may begin in its last 3 bytes.
      if (next == bytes->size() && at + next < blocks.size())
        at = std::max(at + 1, at + next - (MagicBytes - 1));
      else
        at += next;
      continue;
    }
    if (const auto old = index_.Put(HashOf(record->path), {std::uint32_t(at), std::uint16_t(record->bytes)}))
      liveBytes_ -= old->bytes;
    liveBytes_ += record->bytes;
    at += record->bytes;
  }
  fileBytes_ = blocks.size();
  reader_ = std::move(reader);
  fileIsOurs_ = true;
}

bool FactsCache::CompactionDue() const { return TotalBytesLocked() > 2 * liveBytes_ + SlackBytes; }

void FactsCache::AddPendingLocked(const std::string& record) {
  // Grown by an eighth at a time, not doubled: a cache that cannot be
  // written keeps every entry here.
  if (pending_.size() + record.size() > pending_.capacity())
    pending_.reserve(std::max(pending_.size() + record.size(), pending_.size() + std::max(pending_.size() / 8, PendingStep)));
  pending_.insert(pending_.end(), record.begin(), record.end());
}

void FactsCache::CompactPendingLocked() {
  std::vector<char> live;
  for (std::size_t at = 0; at < pending_.size();) {
    const std::span<const char> bytes = std::span<const char>(pending_).subspan(at);
    const RecordView record = *ParseRecord(bytes);
    const std::uint64_t hash = HashOf(record.path);
    const std::optional<EntryIndex::Place> place = index_.Find(hash);
    if (place && place->offset == fileBytes_ + at) {
      index_.Put(hash, {std::uint32_t(fileBytes_ + live.size()), place->bytes});
      live.insert(live.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(record.bytes));
    }
    at += record.bytes;
  }
  pending_ = std::move(live);
  ++layout_;
}

void FactsCache::ForgetFlushedLocked(std::size_t bytes) {
  pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(bytes));
  if (pending_.capacity() > 4 * pending_.size() + 4 * PendingStep) pending_.shrink_to_fit();
}

std::optional<Answer> FactsCache::Find(const std::string& path, const FileStamp& stamp) {
  const std::uint64_t hash = HashOf(path);
  std::shared_ptr<const fileio::FileDescriptor> reader;
  EntryIndex::Place place;
  {
    std::lock_guard lock(mutex_);
    LoadLocked();
    const std::optional<EntryIndex::Place> found = index_.Find(hash);
    if (!found) return std::nullopt;
    place = *found;
    if (place.offset >= fileBytes_)
      return AnswerIn(std::span<const char>(pending_).subspan(place.offset - fileBytes_, place.bytes), path, stamp);
    reader = reader_;
  }
  // Read without the lock: the descriptor stays open while it is used, and
  // what a file replaced meanwhile held at that offset is still that entry.
  char bytes[MaxRecordBytes];
  if (!reader || place.bytes > sizeof bytes ||
      fileio::ReadAllAt(reader->get(), bytes, place.bytes, off_t(FileHeader.size() + place.offset)) != 0)
    return std::nullopt;
  return AnswerIn(std::span<const char>(bytes, place.bytes), path, stamp);
}

void FactsCache::Store(const std::string& path, const FileStamp& stamp, const Answer& answer) {
  std::string record;
  if (!AppendRecord(record, path, stamp, answer)) return;
  std::lock_guard lock(mutex_);
  LoadLocked();
  if (TotalBytesLocked() + record.size() > MaxFileBytes) {
    if (CompactionDue()) CompactPendingLocked();
    // The file's own overwritten entries go when a flush writes it anew.
    if (TotalBytesLocked() + record.size() > MaxFileBytes) return;
  }
  const std::size_t offset = TotalBytesLocked();
  AddPendingLocked(record);
  if (const auto old = index_.Put(HashOf(path), {std::uint32_t(offset), std::uint16_t(record.size())}))
    liveBytes_ -= old->bytes;
  liveBytes_ += record.size();
}

int FactsCache::Flush() {
  std::lock_guard io(ioMutex_);
  {
    std::lock_guard lock(mutex_);
    if (file_.empty() || !loaded_ || (pending_.empty() && !CompactionDue())) return 0;
  }
  if (!MakeCacheFolder(file_)) return EACCES;
  std::unique_lock lock(mutex_);
  if (fileIsOurs_ && !CompactionDue()) {
    const int failure = AppendLocked(lock);
    if (failure != FileNotOurs) return failure;
  }
  return RewriteLocked(lock);
}

int FactsCache::AppendLocked(std::unique_lock<std::mutex>& lock) {
  const std::string bytes(pending_.begin(), pending_.end());
  const std::uint64_t layout = layout_;
  const off_t end = off_t(FileHeader.size() + fileBytes_);
  const std::shared_ptr<const fileio::FileDescriptor> reader = reader_;
  lock.unlock();

  int failure = 0;
  bool landedElsewhere = false;
  {
    fileio::FileDescriptor fd(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {}, ours {};
    if (!fd.isOpen())
      failure = errno == ENOENT ? FileNotOurs : errno;
    else if (::fstat(fd.get(), &st) != 0 || ::fstat(reader->get(), &ours) != 0)
      failure = errno;
    else if (!SameFile(st, ours) || st.st_size != end)
      failure = FileNotOurs;
    else if ((failure = fileio::WriteAll(fd.get(), bytes.data(), bytes.size())) == 0) {
      // Another writer's append between the look and the write moves ours.
      landedElsewhere = ::lseek(fd.get(), 0, SEEK_CUR) != end + off_t(bytes.size());
      failure = fd.close();
    }
  }

  lock.lock();
  // The pending entries moved meanwhile (a store that met the size limit),
  // or were not written where they were to be: what was written no longer
  // says where the file stands, and the next flush writes it anew.
  if (layout != layout_ || (failure == 0 && landedElsewhere)) {
    fileIsOurs_ = false;
    return failure;
  }
  if (failure != 0) return failure;
  fileBytes_ += bytes.size();
  ForgetFlushedLocked(bytes.size());
  return 0;
}

int FactsCache::RewriteLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<EntryIndex::Place> places;
  places.reserve(index_.size());
  index_.ForEach([&](EntryIndex::Place place) { places.push_back(place); });
  const std::vector<char> pending = pending_;
  const std::size_t oldFileBytes = fileBytes_;
  const std::shared_ptr<const fileio::FileDescriptor> oldReader = reader_;
  const std::uint64_t layout = layout_;
  lock.unlock();

  // The live entries in the order they have in the file, so that it is read
  // once, forward, a block at a time.
  std::sort(places.begin(), places.end(), [](auto a, auto b) { return a.offset < b.offset; });
  EntryIndex index;
  std::size_t live = 0;
  std::shared_ptr<const fileio::FileDescriptor> reader;
  {
    fileio::ReplacementFile replacement;
    if (const int failure = replacement.Create(file_, ".song-facts-")) return failure;
    std::optional<FileBlocks> blocks;
    if (oldReader) blocks.emplace(oldReader->get(), off_t(FileHeader.size()), oldFileBytes);
    std::string out(FileHeader);
    out.reserve(FileBlocks::BlockBytes + MaxRecordBytes);
    for (const EntryIndex::Place place : places) {
      std::span<const char> bytes;
      if (place.offset >= oldFileBytes) {
        bytes = std::span<const char>(pending).subspan(place.offset - oldFileBytes, place.bytes);
      } else {
        const std::optional<std::span<const char>> read = blocks->At(place.offset, place.bytes);
        if (!read || read->size() < place.bytes) continue;
        bytes = read->first(place.bytes);
      }
      // An entry the old file no longer holds is left out.
      const std::optional<RecordView> record = ParseRecord(bytes);
      if (!record || record->bytes != place.bytes) continue;
      index.Put(HashOf(record->path), {std::uint32_t(live), place.bytes});
      out.append(bytes.data(), bytes.size());
      live += place.bytes;
      if (out.size() >= FileBlocks::BlockBytes) {
        if (const int failure = fileio::WriteAll(replacement.get(), out.data(), out.size())) return failure;
        out.clear();
      }
    }
    if (const int failure = fileio::WriteAll(replacement.get(), out.data(), out.size())) return failure;
    // Read back through a descriptor of its own, whatever is renamed over
    // the name later.
    auto readBack = std::make_shared<fileio::FileDescriptor>(::fcntl(replacement.get(), F_DUPFD_CLOEXEC, 0));
    if (!readBack->isOpen()) return errno;
    if (const int failure = replacement.Commit()) return failure;
    reader = std::move(readBack);
  }

  lock.lock();
  if (layout != layout_) {
    fileIsOurs_ = false;
    return 0;
  }
  // The entries stored while the file was written follow what it holds.
  std::size_t liveAfter = live;
  for (std::size_t at = pending.size(); at < pending_.size();) {
    const RecordView record = *ParseRecord(std::span<const char>(pending_).subspan(at));
    const EntryIndex::Place place{std::uint32_t(live + (at - pending.size())), std::uint16_t(record.bytes)};
    if (const auto old = index.Put(HashOf(record.path), place)) liveAfter -= old->bytes;
    liveAfter += record.bytes;
    at += record.bytes;
  }
  ForgetFlushedLocked(pending.size());
  index_ = std::move(index);
  liveBytes_ = liveAfter;
  fileBytes_ = live;
  reader_ = std::move(reader);
  fileIsOurs_ = true;
  return 0;
}

std::size_t FactsCache::Entries() {
  std::lock_guard lock(mutex_);
  LoadLocked();
  return index_.size();
}

}  // namespace songinfo
