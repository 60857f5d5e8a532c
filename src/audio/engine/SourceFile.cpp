#include "SourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sndlib::detail {
namespace {

void Report(OpenError* error, OpenFailure failure, int systemError = 0) {
  if (error) *error = OpenError{failure, systemError};
}

// A path that leads nowhere is missing; any other failure to reach or open
// the file (permissions, a loop of links, an I/O error) makes it unreadable.
OpenFailure FailureOfErrno(int number) {
  return number == ENOENT || number == ENOTDIR ? OpenFailure::Missing : OpenFailure::Unreadable;
}

}  // namespace

std::shared_ptr<SourceFile> SourceFile::open(const std::string& path, OpenError* error) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int number = errno;
    Report(error, FailureOfErrno(number), number);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    Report(error, OpenFailure::NotAFile, S_ISDIR(info.st_mode) ? EISDIR : 0);
    return nullptr;
  }
  // Should the path have become a pipe since, O_NONBLOCK keeps the open from
  // waiting; the status of the descriptor is what counts. For a plain file
  // the flag changes nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int number = errno;
    Report(error, FailureOfErrno(number), number);
    return nullptr;
  }
  const bool statusRead = ::fstat(fd, &info) == 0;
  const int number = errno;
  if (!statusRead || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (statusRead)
      Report(error, OpenFailure::NotAFile, S_ISDIR(info.st_mode) ? EISDIR : 0);
    else
      Report(error, OpenFailure::Unreadable, number);
    return nullptr;
  }
  return std::shared_ptr<SourceFile>(new SourceFile(fd, info.st_size));
}

SourceFile::~SourceFile() { ::close(fd_); }

std::ptrdiff_t SourceFile::readAt(void* out, std::size_t bytes, off_t offset) {
  auto* target = static_cast<unsigned char*>(out);
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::pread(fd_, target + done, bytes - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (readError_ == 0) readError_ = errno;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::ptrdiff_t>(done);
}

void ReportContent(const SourceFile& file, OpenError* error) {
  if (file.readError() != 0)
    Report(error, OpenFailure::Unreadable, file.readError());
  else
    Report(error, OpenFailure::Format);
}

}  // namespace sndlib::detail
