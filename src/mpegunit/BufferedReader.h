// Reads a file through a 64 KiB buffer: a byte-by-byte scan costs no system
// call per byte. Owns its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace MpegUnit {

class BufferedReader {
 public:
  static constexpr std::size_t BufferSize = 64 * 1024;

  BufferedReader(int fd, std::int64_t size);
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  std::int64_t size() const { return size_; }
  std::int64_t position() const { return pos_; }
  bool atEnd() const { return pos_ >= size_; }
  void seek(std::int64_t position) { pos_ = position; }

  // Reads exactly `count` bytes; false (position unchanged) when fewer remain
  // or the read fails.
  bool read(void* out, std::size_t count);
  // Reads one byte; false at the end or on a failed read.
  bool readByte(std::uint8_t& out) {
    if (pos_ >= bufStart_ && pos_ < bufStart_ + static_cast<std::int64_t>(bufLen_)) {
      out = buffer_[pos_ - bufStart_];
      ++pos_;
      return true;
    }
    return read(&out, 1);
  }
  // Position of the first byte 0xFF at or after `from` and before `limit`
  // that is followed by a byte with its top three bits set (the eleven sync
  // bits of an MPEG audio frame header), or `limit` when there is none. A 0xFF
  // as the last byte of the file counts. False on a failed read.
  bool findSync(std::int64_t from, std::int64_t limit, std::int64_t& found);
  // Closes the descriptor; false when close failed.
  bool close();

 private:
  bool fill(std::int64_t position);

  int fd_;
  std::int64_t size_;
  std::int64_t pos_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int64_t bufStart_ = 0;
  std::size_t bufLen_ = 0;
};

}  // namespace MpegUnit
