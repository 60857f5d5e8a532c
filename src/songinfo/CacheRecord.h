// One entry of the song facts cache as it lies in the cache file: what
// reading a file gave (its facts, or that it could not be read), under the
// file's path and stamp. Numbers are little-endian:
//
//   0  magic "KvFa"        12  file size (8)        36  length in ms (8, signed)
//   4  payload size (4)    20  mtime in ns (8)      44  what: 0 facts, 1 unreadable
//   8  CRC-32 of payload   28  inode (8)            45  path, title, artist,
//                                                       album sizes (2 each)
//                                                   53  their bytes, in that order
//
// The payload is everything from offset 12. A record is taken only whole and
// with its checksum right, so a record cut short by a crash, or damaged,
// is told from a good one; the reader then looks for the next magic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "FileStamp.h"
#include "SongFacts.h"

namespace songinfo {

// What reading a file gave: its facts, or nullopt when it was no song.
using Answer = std::optional<playlist::SongFacts>;

inline constexpr std::size_t RecordHeaderBytes = 12;
inline constexpr std::size_t RecordFixedBytes = 53;
// A longer path is not kept (PATH_MAX is 4096).
inline constexpr std::size_t MaxRecordPath = 4096;
// Each text is cut to this many bytes, at a character's start.
inline constexpr std::size_t MaxRecordText = 1024;
inline constexpr std::size_t MaxRecordBytes = RecordFixedBytes + MaxRecordPath + 3 * MaxRecordText;

// A record read back: views into the bytes it was read from.
struct RecordView {
  std::string_view path;
  FileStamp stamp;
  bool unreadable = false;
  std::int64_t lengthMs = -1;
  std::string_view title, artist, album;
  std::size_t bytes = 0;  // the whole record's

  Answer answer() const;
};

// Appends the record to `out`; false, and nothing appended, for a path too
// long to keep. Texts longer than MaxRecordText are cut.
bool AppendRecord(std::string& out, std::string_view path, const FileStamp& stamp, const Answer& answer);

// The record that starts at the beginning of `bytes`, when one does, whole
// and intact.
std::optional<RecordView> ParseRecord(std::span<const char> bytes);

// Where the next record may start in `bytes` after `from` (the next magic),
// or bytes.size().
std::size_t NextRecordStart(std::span<const char> bytes, std::size_t from);

}  // namespace songinfo
