#include "ExtractFolder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace playback {

namespace {

// The folders that exist now. A program may end through exit() without
// unwinding to the owners' destructors (the windowing library does so when
// the display goes away); the folders are removed then too. exit() may come
// from any thread, hence the lock.
struct LiveFolders {
  std::mutex mutex;
  std::vector<std::string> paths;  // without the closing "/"
};

LiveFolders& Live() {
  static LiveFolders* const live = new LiveFolders;  // never destroyed: exit handlers may run late
  return *live;
}

void RemoveFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void RemoveLiveFolders() {
  LiveFolders& live = Live();
  std::lock_guard lock(live.mutex);
  for (const std::string& path : live.paths) RemoveFolder(path);
  live.paths.clear();
}

void Register(const std::string& path) {
  static std::once_flag atExit;
  std::call_once(atExit, [] { std::atexit(RemoveLiveFolders); });
  LiveFolders& live = Live();
  std::lock_guard lock(live.mutex);
  live.paths.push_back(path);
}

void Unregister(const std::string& path) {
  LiveFolders& live = Live();
  std::lock_guard lock(live.mutex);
  std::erase(live.paths, path);
}

}  // namespace

ExtractFolder::ExtractFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string made = std::string(tmp && *tmp ? tmp : "/tmp");
  if (made.back() != '/') made += '/';
  made += "korvalen-player-XXXXXX";
  // mkdtemp makes the folder with mode 0700, under a name no one had.
  if (::mkdtemp(made.data()) == nullptr) return;
  Register(made);
  path_ = made + "/";
}

ExtractFolder::~ExtractFolder() { Remove(); }

void ExtractFolder::Remove() {
  if (path_.empty()) return;
  const std::string folder = path_.substr(0, path_.size() - 1);  // without the closing "/"
  RemoveFolder(folder);
  Unregister(folder);
  path_.clear();
}

}  // namespace playback
