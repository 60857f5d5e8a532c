// The bytes that tags are read from: a file, read in blocks on demand, or
// bytes already in memory. Each counts what it has read, so that a reader
// can stop before a bound.
#pragma once

#include <taglib/tbytevector.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FileIo.h"

namespace playback {

class TagSource {
 public:
  virtual ~TagSource() = default;

  virtual std::uint64_t size() const = 0;
  // Up to `length` bytes from `offset`: fewer at the end, none when reading
  // fails.
  virtual TagLib::ByteVector read(std::uint64_t offset, std::size_t length) = 0;
  // How many bytes have been read so far (for a file, whole blocks).
  std::uint64_t bytesRead() const { return bytesRead_; }

 protected:
  std::uint64_t bytesRead_ = 0;
};

// A plain file (a folder, a device or a named pipe is no source: it has no
// bytes). Reads shorter than a block are served from one block that is kept,
// so walking over small frame headers costs few system calls.
class FileTagSource : public TagSource {
 public:
  static constexpr std::size_t BlockBytes = 64 * 1024;

  explicit FileTagSource(const std::string& path);
  std::uint64_t size() const override { return size_; }
  TagLib::ByteVector read(std::uint64_t offset, std::size_t length) override;

 private:
  TagLib::ByteVector readFromFile(std::uint64_t offset, std::size_t length);

  fileio::FileDescriptor fd_;
  std::uint64_t size_ = 0;
  TagLib::ByteVector block_;
  std::uint64_t blockOffset_ = 0;
};

// Bytes in memory, which must outlive the source.
class MemoryTagSource : public TagSource {
 public:
  explicit MemoryTagSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  TagLib::ByteVector read(std::uint64_t offset, std::size_t length) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace playback
