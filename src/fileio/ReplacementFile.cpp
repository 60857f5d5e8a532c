#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <random>
#include <string_view>

namespace fileio {

namespace {

// A candidate name in `folder`: the process, a count and a random number,
// so that writers at the same moment (other processes, other threads)
// seldom meet; the one that does tries again.
std::string CandidateName(const std::string& folder, const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  thread_local std::minstd_rand random(std::random_device{}());
  return folder + prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random());
}

}  // namespace

std::string LinkTarget(const std::string& name) {
  // The system gives up on a name after 40 links (ELOOP); so does this.
  constexpr int MaxLinks = 40;
  std::string path = name;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (links == MaxLinks) {
      errno = ELOOP;
      return {};
    }
    // A link's text is shorter than PATH_MAX.
    char text[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
    if (length <= 0 || std::size_t(length) >= sizeof text) return path;
    const std::string_view target(text, std::size_t(length));
    if (target.front() == '/')
      path = target;
    else
      path = FolderPrefix(path) + std::string(target);
  }
}

std::string FolderPrefix(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ReplacementFile::~ReplacementFile() { Discard(); }

int ReplacementFile::Create(const std::string& target, const std::string& prefix) {
  Discard();
  const std::string folder = FolderPrefix(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = CandidateName(folder, prefix);
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file_ = FileDescriptor(fd);
      name_ = std::move(name);
      target_ = target;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return errno = EEXIST;
}

int ReplacementFile::Commit() {
  int error = 0;
  if (!file_.isOpen()) error = EBADF;
  if (error == 0 && ::fsync(file_.get()) != 0) error = errno;
  if (error == 0) error = file_.close();
  if (error == 0 && ::rename(name_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    Discard();
    return errno = error;
  }
  name_.clear();
  // The rename itself reaches the disk with the folder; a failure here
  // leaves a complete file in place, so it is not reported.
  const std::string folder = FolderPrefix(target_);
  const FileDescriptor folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.isOpen()) ::fsync(folderFd.get());
  return 0;
}

void ReplacementFile::Discard() {
  file_ = FileDescriptor();
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
}

}  // namespace fileio
