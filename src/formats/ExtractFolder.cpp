#include "ExtractFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "PrivateFolder.h"

namespace playback {

namespace {

constexpr std::string_view NamePrefix = "korvalen-player-";
// mkdtemp's six characters.
constexpr std::size_t RandomPart = 6;

bool IsFolderName(std::string_view name) {
  if (name.size() != NamePrefix.size() + RandomPart || !name.starts_with(NamePrefix)) return false;
  for (const char c : name.substr(NamePrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes what the folder open as `fd` holds, folders in it too, through
// descriptors only: a link in it is removed, never followed.
void RemoveContent(int fd) {
  const int listed = ::dup(fd);
  if (listed < 0) return;
  DIR* dir = ::fdopendir(listed);
  if (!dir) {
    ::close(listed);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    if (::unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) continue;
    const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    RemoveContent(inner);
    ::close(inner);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Empties the folder open as `fd` and removes it by `path`, when that name
// still names it.
void RemoveFolder(int fd, const std::string& path) {
  RemoveContent(fd);
  struct stat held {}, named {};
  if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(held, named)) ::rmdir(path.c_str());
}

// The folders that exist now. A program may end through exit() without
// unwinding to the owners' destructors (the windowing library does so when
// the display goes away); the folders are removed then too. exit() may come
// from any thread, hence the lock.
struct LiveFolder {
  int fd;
  std::string path;  // without the closing "/"
};
struct LiveFolders {
  std::mutex mutex;
  std::vector<LiveFolder> folders;
};

LiveFolders& Live() {
  static LiveFolders* const live = new LiveFolders;  // never destroyed: exit handlers may run late
  return *live;
}

void RemoveLiveFolders() {
  LiveFolders& live = Live();
  std::lock_guard lock(live.mutex);
  for (const LiveFolder& folder : live.folders) RemoveFolder(folder.fd, folder.path);
  live.folders.clear();
}

void Register(int fd, const std::string& path) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(RemoveLiveFolders); });
  LiveFolders& live = Live();
  std::lock_guard lock(live.mutex);
  live.folders.push_back({fd, path});
}

void Unregister(int fd) {
  LiveFolders& live = Live();
  std::lock_guard lock(live.mutex);
  std::erase_if(live.folders, [fd](const LiveFolder& folder) { return folder.fd == fd; });
}

// Opens the folder `path` as a folder of this user's, and takes its lock;
// -1 when it is anything else, or when a live process holds the lock.
int OpenAndLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Removes the folders that this user's players left in `parent`: those
// whose lock no process holds (the lock goes with the process, however it
// ended).
void RemoveLeftBehind(const std::string& parent) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if (IsFolderName(entry->d_name)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = parent + name;
    const int fd = OpenAndLock(path);
    if (fd < 0) continue;
    RemoveFolder(fd, path);
    ::close(fd);
  }
}

}  // namespace

std::string ExtractFolder::SystemTemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

ExtractFolder::ExtractFolder() : ExtractFolder(SystemTemporaryFolder()) {}

ExtractFolder::ExtractFolder(const std::string& parent) {
  std::string folder = parent;
  if (folder.empty() || folder.back() != '/') folder += '/';
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if (fileio::OthersMayReplace(folder)) {
    std::fprintf(stderr, "%s: other users may change this folder; no module is extracted there\n", folder.c_str());
    return;
  }
  RemoveLeftBehind(folder);
  std::string made = folder + std::string(NamePrefix) + std::string(RandomPart, 'X');
  // mkdtemp makes the folder with mode 0700, under a name no one had. A
  // player removing what it takes for left behind may take it away before
  // its lock is held: then it is no longer there under its name.
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
    made.replace(made.size() - RandomPart, RandomPart, RandomPart, 'X');
    if (::mkdtemp(made.data()) == nullptr) return;
    const int fd = OpenAndLock(made);
    struct stat held {}, named {};
    if (fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(made.c_str(), &named) == 0 && SameFile(held, named)) {
      fd_ = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (fd_ < 0) return;
  Register(fd_, made);
  path_ = made + "/";
}

ExtractFolder::~ExtractFolder() { Remove(); }

void ExtractFolder::RemoveFile(const std::string& file) const {
  if (path_.empty() || file.size() <= path_.size() || file.compare(0, path_.size(), path_) != 0) return;
  const std::string name = file.substr(path_.size());
  if (name.find('/') == std::string::npos) ::unlinkat(fd_, name.c_str(), 0);
}

void ExtractFolder::Remove() {
  if (path_.empty()) return;
  Unregister(fd_);
  RemoveFolder(fd_, path_.substr(0, path_.size() - 1));  // without the closing "/"
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace playback
