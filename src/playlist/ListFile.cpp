#include "ListFile.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <random>

#include "FileIo.h"
#include "Names.h"

namespace playlist {

namespace {

std::string MessageOf(ListFileError::Kind kind, const std::string& fileName) {
  return (kind == ListFileError::Kind::Open ? "Cannot open file " : "Cannot create file ") + fileName;
}


// The folder part of `path` with its closing "/", for names made beside it.
std::string FolderPrefix(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name in `folder` for the new file. Several saves may run at once (other
// processes, other threads), so the name is only a candidate: it is created
// with O_EXCL, and a taken one is tried again with another.
std::string CandidateName(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  thread_local std::minstd_rand random(std::random_device{}());
  return folder + ".korvalen-list-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random());
}

}  // namespace

ListFileError::ListFileError(Kind kind, const std::string& fileName, int errorCode)
    : FileError(MessageOf(kind, fileName), fileName, errorCode), kind_(kind) {}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size() && text[at] != '\0') {
    const auto end = text.find_first_of(std::string_view("\r\n\0", 3), at);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    lines.emplace_back(text.substr(at, stop - at));
    at = stop;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

std::string ReadListFile(const std::string& path) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, and
  // the name may have become one since the caller looked at it. The status of
  // the descriptor decides; for a regular file the flag changes nothing.
  fileio::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw ListFileError(ListFileError::Kind::Open, path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw ListFileError(ListFileError::Kind::Open, path, errno);
  if (!S_ISREG(st.st_mode))
    throw ListFileError(ListFileError::Kind::Open, path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (std::uint64_t(st.st_size) > MaxListFileBytes) throw ListFileError(ListFileError::Kind::Open, path, EFBIG);

  // The size is a first guess only: files under /proc report 0, and a file
  // may grow while it is read. Reading goes on until the end, or until more
  // than the bound has come. The reads are of one fixed block, as some files
  // under /proc take reads of whole entries only.
  std::string text;
  text.reserve(std::size_t(st.st_size));
  constexpr std::size_t BlockBytes = 65536;
  const auto block = std::make_unique<char[]>(BlockBytes);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.get(), BlockBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ListFileError(ListFileError::Kind::Open, path, errno);
    }
    if (got == 0) break;
    if (text.size() + std::size_t(got) > MaxListFileBytes) throw ListFileError(ListFileError::Kind::Open, path, EFBIG);
    text.append(block.get(), std::size_t(got));
  }
  return text;
}

std::string ListFileText(std::span<const PlayListItem> rows) {
  std::size_t size = 0;
  for (const auto& row : rows) size += row.Folder.size() + row.EntryName.size() + 3;
  std::string text;
  text.reserve(size);
  for (const auto& row : rows) {
    text += row.Folder;
    text += '/';
    text += row.EntryName;
    text += "\r\n";
  }
  return text;
}

void WriteListFile(const std::string& path, std::span<const PlayListItem> rows) {
  const std::string text = ListFileText(rows);

  // A link is followed, so saving onto it changes (or makes) the file it
  // names rather than replacing the link with a plain file.
  const std::string target = LinkTarget(path);
  if (target.empty()) throw ListFileError(ListFileError::Kind::Create, path, errno);
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0;
  const std::string folder = FolderPrefix(target);

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = CandidateName(folder);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw ListFileError(ListFileError::Kind::Create, path, errno);

  fileio::FileDescriptor file(fd);
  bool done = fileio::WriteAll(file.get(), text.data(), text.size()) == 0;
  if (done && replacing && S_ISREG(st.st_mode)) done = ::fchmod(file.get(), st.st_mode & 07777) == 0;
  if (done) done = ::fsync(file.get()) == 0;
  if (done) done = file.close() == 0;
  if (done) done = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!done) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw ListFileError(ListFileError::Kind::Create, path, error);
  }

  // The rename itself reaches the disk with the folder; a failure here leaves
  // a complete file in place, so it is not reported.
  fileio::FileDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
}

}  // namespace playlist
