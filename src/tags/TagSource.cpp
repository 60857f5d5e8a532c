#include "TagSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace playback {

// O_NONBLOCK: a name that is a named pipe does not wait for a writer; the
// descriptor's status then leaves it without bytes.
FileTagSource::FileTagSource(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {
  struct stat info {};
  if (fd_.get() < 0) return;
  if (::fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    fd_.close();
    return;
  }
  size_ = std::uint64_t(info.st_size);
}

TagLib::ByteVector FileTagSource::read(std::uint64_t offset, std::size_t length) {
  if (offset >= size_) return {};
  length = std::size_t(std::min<std::uint64_t>(length, size_ - offset));
  if (length >= BlockBytes) return readFromFile(offset, length);
  if (offset < blockOffset_ || offset + length > blockOffset_ + block_.size()) {
    block_ = readFromFile(offset, BlockBytes);
    blockOffset_ = offset;
  }
  if (offset + length > blockOffset_ + block_.size()) return {};  // the file was cut short meanwhile
  return block_.mid(static_cast<unsigned int>(offset - blockOffset_), static_cast<unsigned int>(length));
}

TagLib::ByteVector FileTagSource::readFromFile(std::uint64_t offset, std::size_t length) {
  if (fd_.get() < 0 || offset >= size_) return {};
  length = std::size_t(std::min<std::uint64_t>(length, size_ - offset));
  TagLib::ByteVector bytes(static_cast<unsigned int>(length), '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd_.get(), bytes.data() + done, length - done, off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    done += std::size_t(got);
  }
  bytesRead_ += done;
  bytes.resize(static_cast<unsigned int>(done));
  return bytes;
}

TagLib::ByteVector MemoryTagSource::read(std::uint64_t offset, std::size_t length) {
  if (offset >= bytes_.size()) return {};
  length = std::size_t(std::min<std::uint64_t>(length, bytes_.size() - offset));
  bytesRead_ += length;
  return TagLib::ByteVector(reinterpret_cast<const char*>(bytes_.data() + offset), static_cast<unsigned int>(length));
}

}  // namespace playback
