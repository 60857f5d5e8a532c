#include "SongCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <utility>

#include "FileIo.h"
#include "Names.h"

namespace playlist {

namespace {

// The source is copied through one buffer of this size, never read whole.
constexpr std::size_t BlockBytes = 64 * 1024;

std::string MessageOf(CopyError::Kind kind, const std::string& fileName) {
  switch (kind) {
    case CopyError::Kind::Open:
      return "Cannot open file " + fileName;
    case CopyError::Kind::Create:
      return "Cannot create file " + fileName;
    case CopyError::Kind::Read:
      return "Stream read error";
    case CopyError::Kind::Write:
      return "Stream write error";
  }
  return {};
}

// The folder part of `path` with its closing "/", for names made beside it.
std::string FolderPrefix(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates `folder` and every missing folder above it. A level that exists
// already is passed over; should it be anything but a folder, the level below
// it cannot be made.
bool MakeFolders(const std::string& folder) {
  for (auto end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string level = folder.substr(0, end);
    if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) return true;
  }
}

// A name in `folder` for the new file. Several copies may run at once, so the
// name is only a candidate: it is created with O_EXCL, and a taken one is
// tried again with another.
std::string CandidateName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  thread_local std::minstd_rand random(std::random_device{}());
  return folder + ".korvalen-copy-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random());
}

// Creates the new file in `folder`; its name goes to `name`. -1 with errno
// set when no file could be made.
int CreateNewFile(const std::string& folder, std::string* name) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    *name = CandidateName(folder);
    fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  return fd;
}

// The new file beside the destination, removed again unless it was renamed
// into place.
class NewFile {
 public:
  explicit NewFile(std::string name) : name_(std::move(name)) {}
  ~NewFile() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  const std::string& name() const { return name_; }
  void keep() { name_.clear(); }

 private:
  std::string name_;
};

}  // namespace

CopyError::CopyError(Kind kind, const std::string& fileName, int errorCode)
    : FileError(MessageOf(kind, fileName), fileName, errorCode), kind_(kind) {}

std::string CopySongFile(const std::string& source, const std::string& destination) {
  fileio::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat sourceStat {};
  if (in.get() < 0 || ::fstat(in.get(), &sourceStat) != 0) throw CopyError(CopyError::Kind::Open, source, errno);
  if (destination.empty()) throw CopyError(CopyError::Kind::Create, destination, ENOENT);

  // The name written, and shown in messages.
  std::string written = destination;
  struct stat st {};
  if (written.back() == '/' || (::stat(written.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    if (written.back() != '/') written += '/';
    written += NameOf(source);
  }

  // A link is followed, so the file it names is replaced, or made when it
  // does not exist yet, and the link stays.
  const std::string target = LinkTarget(written);
  if (target.empty()) throw CopyError(CopyError::Kind::Create, written, errno);
  const bool throughLink = target != written;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw CopyError(CopyError::Kind::Create, written, EISDIR);
    // The rename would not harm the source, but copying a file onto itself
    // is a mistake of the user's, reported as such. No system call failed.
    if (st.st_dev == sourceStat.st_dev && st.st_ino == sourceStat.st_ino)
      throw CopyError(CopyError::Kind::Create, written, EINVAL);
  }

  // Missing folders are made on the way to a name the user gave, not to the
  // one a link holds: a link into a folder that is gone is left as it is.
  const std::string folder = FolderPrefix(target);
  if (!folder.empty() && ::stat(folder.c_str(), &st) != 0 && (throughLink || !MakeFolders(folder)))
    throw CopyError(CopyError::Kind::Create, written, errno);

  std::string newName;
  const int fd = CreateNewFile(folder, &newName);
  if (fd < 0) throw CopyError(CopyError::Kind::Create, written, errno);
  NewFile newFile(newName);
  fileio::FileDescriptor out(fd);

  const auto block = std::make_unique<char[]>(BlockBytes);
  for (;;) {
    const ssize_t got = ::read(in.get(), block.get(), BlockBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw CopyError(CopyError::Kind::Read, source, errno);
    }
    if (got == 0) break;
    if (const int error = fileio::WriteAll(out.get(), block.get(), std::size_t(got)))
      throw CopyError(CopyError::Kind::Write, written, error);
  }

  // The time is set after the last write, which would set it anew; the
  // access time stays that of the new file.
  const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
  bool done = ::futimens(out.get(), times) == 0;
  if (done) done = ::fsync(out.get()) == 0;
  if (done) done = out.close() == 0;
  if (done) done = ::rename(newFile.name().c_str(), target.c_str()) == 0;
  if (!done) throw CopyError(CopyError::Kind::Write, written, errno);
  newFile.keep();

  // The rename itself reaches the disk with the folder; a failure here leaves
  // a complete file in place, so it is not reported.
  fileio::FileDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
  return written;
}

}  // namespace playlist
