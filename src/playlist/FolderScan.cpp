#include "FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "FormatRegistry.h"
#include "Names.h"
#include "NaturalOrder.h"

namespace playlist {
namespace {

using Clock = std::chrono::steady_clock;

// One name of a folder's listing that the walk goes on with: a folder, or
// anything else that may be a song (a file with a song's name, a link, a
// name of unknown kind), looked at when the walk reaches it. Looking only
// then lets the first rows of a large folder show once it is listed.
struct Entry {
  std::string name;
  bool folder = false;
};

// A folder on the way down: its listing in order and how far the walk is.
struct Level {
  std::string path;
  std::vector<Entry> entries;
  std::size_t next = 0;
};

bool Playable(std::string_view name) { return formats::FormatByName(name) != nullptr; }

// `name` in `folder`, with one "/" between them; the root ends with its own.
std::string Joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// Collects rows and hands them on, a batch at a time, growing from
// FirstBatchRows to MaxBatchRows, and sooner when BatchInterval has passed.
class Batcher {
 public:
  Batcher(const FolderScan::BatchSink& sink, std::stop_token stop) : sink_(sink), stop_(std::move(stop)) {}

  void Add(PlayListItem&& row) {
    rows_.push_back(std::move(row));
    if (rows_.size() >= limit_) Flush();
  }

  // Called as the walk goes, so that rows found before a slow folder do not
  // wait for it.
  void Tick() {
    if (!rows_.empty() && Clock::now() - last_ >= FolderScan::BatchInterval) Flush();
  }

  void Flush() {
    if (rows_.empty() || stop_.stop_requested()) return;
    sink_(std::exchange(rows_, {}));
    limit_ = std::min(limit_ * 2, FolderScan::MaxBatchRows);
    last_ = Clock::now();
  }

 private:
  const FolderScan::BatchSink& sink_;
  std::stop_token stop_;
  std::vector<PlayListItem> rows_;
  std::size_t limit_ = FolderScan::FirstBatchRows;
  Clock::time_point last_ = Clock::now();
};

class Walk {
 public:
  Walk(std::stop_token stop, Batcher& batcher) : stop_(std::move(stop)), batcher_(batcher) {}

  // Walks the tree under `root` to its end, or until a stop is asked for;
  // true when it came to its end.
  bool Run(std::string root) {
    std::vector<Level> levels;
    if (Level top{std::move(root), {}, 0}; List(top)) levels.push_back(std::move(top));
    while (!levels.empty()) {
      if (stop_.stop_requested()) return false;
      batcher_.Tick();
      Level& level = levels.back();
      if (level.next == level.entries.size()) {
        levels.pop_back();
        continue;
      }
      Entry entry = std::move(level.entries[level.next++]);
      std::string path = Joined(level.path, entry.name);
      struct stat st {};
      if (!entry.folder && ::stat(path.c_str(), &st) != 0) continue;
      if (entry.folder || S_ISDIR(st.st_mode)) {
        if (Level sub{std::move(path), {}, 0}; List(sub)) levels.push_back(std::move(sub));
      } else if (S_ISREG(st.st_mode) && Playable(entry.name)) {
        batcher_.Add(PlayListItem{std::string(NameOf(path)), std::to_string(st.st_size), std::string(FolderOf(path))});
      }
    }
    return !stop_.stop_requested();
  }

 private:
  // Reads the folder's listing into `level` in order; false when it cannot
  // be read, was walked already, or a stop came.
  bool List(Level& level) {
    const int fd = ::open(level.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !visited_.emplace(std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)).second) {
      ::close(fd);
      return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      return false;
    }
    while (const dirent* found = ::readdir(dir)) {
      if (stop_.stop_requested()) break;
      batcher_.Tick();
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      // A file the listing names as a plain file is told by its name here;
      // devices, pipes and sockets never are songs.
      const unsigned char type = found->d_type;
      if (type == DT_DIR)
        level.entries.push_back(Entry{std::string(name), true});
      else if ((type == DT_REG && Playable(name)) || type == DT_LNK || type == DT_UNKNOWN)
        level.entries.push_back(Entry{std::string(name), false});
    }
    ::closedir(dir);
    if (stop_.stop_requested()) return false;
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return NaturalLess(a.name, b.name); });
    return true;
  }

  std::stop_token stop_;
  Batcher& batcher_;
  std::set<std::pair<std::uint64_t, std::uint64_t>> visited_;
};

// The folder without the "/" it may end with; "/" stays itself.
std::string Trimmed(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

FolderScan::FolderScan(std::string folder, BatchSink batch, DoneSink done)
    : thread_([folder = Trimmed(std::move(folder)), batch = std::move(batch),
               done = std::move(done)](std::stop_token stop) {
        ::pthread_setname_np(::pthread_self(), "folder-scan");
        Batcher batcher(batch, stop);
        const bool whole = folder.empty() || Walk(stop, batcher).Run(folder);
        batcher.Flush();
        if (whole && !stop.stop_requested() && done) done();
      }) {}

FolderScan::~FolderScan() { Stop(); }

void FolderScan::Stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace playlist
