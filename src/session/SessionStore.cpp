#include "SessionStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>

#include "FileIo.h"
#include "PrivateFolder.h"
#include "ReplacementFile.h"
#include "SessionText.h"

namespace session {

namespace {

// A rows file is megabytes for 100,000 rows; a place file a few hundred
// bytes. Anything larger is not one of ours.
constexpr off_t RowsFileLimit = off_t(1) << 30;
constexpr off_t PlaceFileLimit = 64 * 1024;

// The whole of a regular file no larger than `limit`; none for anything else
// (a named pipe is not waited on).
std::optional<std::string> ReadWhole(const std::string& name, off_t limit) {
  const fileio::FileDescriptor file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  struct stat st {};
  if (!file.isOpen() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
    return std::nullopt;
  std::string text(std::size_t(st.st_size), '\0');
  if (fileio::ReadAllAt(file.get(), text.data(), text.size(), 0) != 0) return std::nullopt;
  return text;
}

// Makes each missing folder of `path` (mode 0700) from the top down.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

}  // namespace

std::string SessionStore::DefaultFolder() { return fileio::PlayerFolderIn("XDG_STATE_HOME", ".local/state"); }

SessionStore::SessionStore(std::string folder) : folder_(fileio::WithoutTrailingSlash(std::move(folder))) {}

std::string SessionStore::PlaceFile() const { return folder_ + "/session"; }
std::string SessionStore::RowsFile() const { return folder_ + "/session-rows"; }

SessionState SessionStore::Read() {
  SessionState state;
  if (folder_.empty() || !fileio::IsOwnFolder(folder_)) return state;
  const auto rowsText = ReadWhole(RowsFile(), RowsFileLimit);
  auto rows = rowsText ? ParseRows(*rowsText) : std::nullopt;
  if (!rows) return state;
  generation_ = rows->generation;
  state.rows = std::move(rows->rows);
  const auto placeText = ReadWhole(PlaceFile(), PlaceFileLimit);
  const auto place = placeText ? ParsePlace(*placeText) : std::nullopt;
  if (place && place->generation == generation_) state.place = place->place;
  return state;
}

int SessionStore::WriteRows(const std::vector<SessionRow>& rows) {
  // A generation of its own: another run's rows never pass for these.
  std::uint64_t generation = 0;
  std::random_device random;
  while (generation == 0 || generation == generation_)
    generation = (std::uint64_t(random()) << 32) ^ random();
  const int error = Write(RowsFile(), RowsText(rows, generation));
  if (error == 0) generation_ = generation;
  return error;
}

int SessionStore::WritePlace(const SessionPlace& place) { return Write(PlaceFile(), PlaceText(place, generation_)); }

int SessionStore::Write(const std::string& target, const std::string& text) {
  if (folder_.empty()) return ENOENT;
  // The folder is made and checked once; again when it went meanwhile.
  const auto ready = [this] {
    MakeFolders(folder_);
    folderReady_ = fileio::MakeOwnFolder(folder_);
    return folderReady_;
  };
  if (!folderReady_ && !ready()) return errno ? errno : EACCES;
  fileio::ReplacementFile file;
  int created = file.Create(target, ".session-");
  if (created == ENOENT) created = ready() ? file.Create(target, ".session-") : ENOENT;
  if (created != 0) return created;
  if (::fchmod(file.get(), 0600) != 0) return errno;
  if (const int error = fileio::WriteAll(file.get(), text.data(), text.size()); error != 0) return error;
  return file.Commit();
}

void SessionStore::Remove() const {
  if (folder_.empty()) return;
  ::unlink(PlaceFile().c_str());
  ::unlink(RowsFile().c_str());
}

}  // namespace session
