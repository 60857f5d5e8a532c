#include "CacheRecord.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace songinfo {
namespace {

constexpr char Magic[4] = {'K', 'v', 'F', 'a'};

void Put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(value >> (8 * i)));
}

std::uint64_t Get(const char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint64_t(std::uint8_t(at[i])) << (8 * i);
  return value;
}

std::uint32_t Checksum(const char* bytes, std::size_t count) {
  return std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes), uInt(count)));
}

// At most MaxRecordText bytes of `text`, not ending inside a UTF-8 sequence.
std::string_view Cut(std::string_view text) {
  if (text.size() <= MaxRecordText) return text;
  std::size_t end = MaxRecordText;
  while (end > 0 && (std::uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

Answer RecordView::answer() const {
  if (unreadable) return std::nullopt;
  return playlist::SongFacts{std::string(title), std::string(artist), std::string(album), lengthMs};
}

bool AppendRecord(std::string& out, std::string_view path, const FileStamp& stamp, const Answer& answer) {
  if (path.size() > MaxRecordPath) return false;
  const std::string_view title = answer ? Cut(answer->title) : std::string_view();
  const std::string_view artist = answer ? Cut(answer->artist) : std::string_view();
  const std::string_view album = answer ? Cut(answer->album) : std::string_view();
  const std::size_t start = out.size();
  out.append(Magic, sizeof Magic);
  Put(out, 0, 8);  // payload size and checksum, filled in below
  Put(out, stamp.size, 8);
  Put(out, std::uint64_t(stamp.mtimeNs), 8);
  Put(out, stamp.inode, 8);
  Put(out, std::uint64_t(answer ? answer->lengthMs : -1), 8);
  out.push_back(answer ? 0 : 1);
  for (const std::string_view part : {path, title, artist, album}) Put(out, part.size(), 2);
  for (const std::string_view part : {path, title, artist, album}) out.append(part);
  const std::size_t payload = out.size() - start - RecordHeaderBytes;
  const std::uint32_t crc = Checksum(out.data() + start + RecordHeaderBytes, payload);
  for (int i = 0; i < 4; ++i) {
    out[start + 4 + std::size_t(i)] = char(payload >> (8 * i));
    out[start + 8 + std::size_t(i)] = char(crc >> (8 * i));
  }
  return true;
}

std::optional<RecordView> ParseRecord(std::span<const char> bytes) {
  if (bytes.size() < RecordFixedBytes || std::memcmp(bytes.data(), Magic, sizeof Magic) != 0) return std::nullopt;
  const char* at = bytes.data();
  const std::uint64_t payload = Get(at + 4, 4);
  if (payload < RecordFixedBytes - RecordHeaderBytes || payload > MaxRecordBytes - RecordHeaderBytes ||
      payload > bytes.size() - RecordHeaderBytes)
    return std::nullopt;
  if (Checksum(at + RecordHeaderBytes, std::size_t(payload)) != std::uint32_t(Get(at + 8, 4))) return std::nullopt;
  const std::uint8_t what = std::uint8_t(at[44]);
  if (what > 1) return std::nullopt;
  std::size_t sizes[4];
  std::size_t total = 0;
  for (int i = 0; i < 4; ++i) total += sizes[i] = std::size_t(Get(at + 45 + 2 * i, 2));
  if (RecordFixedBytes + total != RecordHeaderBytes + payload || sizes[0] > MaxRecordPath || sizes[1] > MaxRecordText ||
      sizes[2] > MaxRecordText || sizes[3] > MaxRecordText)
    return std::nullopt;
  RecordView record;
  record.stamp.size = Get(at + 12, 8);
  record.stamp.mtimeNs = std::int64_t(Get(at + 20, 8));
  record.stamp.inode = Get(at + 28, 8);
  record.lengthMs = std::int64_t(Get(at + 36, 8));
  record.unreadable = what == 1;
  const char* text = at + RecordFixedBytes;
  std::string_view* parts[4] = {&record.path, &record.title, &record.artist, &record.album};
  for (int i = 0; i < 4; ++i) {
    *parts[i] = std::string_view(text, sizes[i]);
    text += sizes[i];
  }
  if (record.path.empty() || record.lengthMs < -1) return std::nullopt;
  record.bytes = RecordHeaderBytes + std::size_t(payload);
  return record;
}

std::size_t NextRecordStart(std::span<const char> bytes, std::size_t from) {
  const std::string_view all(bytes.data(), bytes.size());
  const std::size_t next = all.find(std::string_view(Magic, sizeof Magic), std::min(from + 1, all.size()));
  return next == std::string_view::npos ? bytes.size() : next;
}

}  // namespace songinfo
