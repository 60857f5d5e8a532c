#include "SongCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "FileIo.h"
#include "Names.h"
#include "ReplacementFile.h"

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
  const std::string target = fileio::LinkTarget(written);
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
  const std::string folder = fileio::FolderPrefix(target);
  if (!folder.empty() && ::stat(folder.c_str(), &st) != 0 && (throughLink || !MakeFolders(folder)))
    throw CopyError(CopyError::Kind::Create, written, errno);

  fileio::ReplacementFile out;
  if (const int error = out.Create(target, ".korvalen-copy-")) throw CopyError(CopyError::Kind::Create, written, error);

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
  int error = ::futimens(out.get(), times) == 0 ? 0 : errno;
  if (error == 0) error = out.Commit();
  if (error != 0) throw CopyError(CopyError::Kind::Write, written, error);
  return written;
}

}  // namespace playlist
