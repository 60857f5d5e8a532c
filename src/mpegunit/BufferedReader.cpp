#include "BufferedReader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MpegUnit {

BufferedReader::BufferedReader(int fd, std::int64_t size)
    : fd_(fd), size_(size), buffer_(new std::uint8_t[BufferSize]) {}

BufferedReader::~BufferedReader() { close(); }

bool BufferedReader::close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0;
}

bool BufferedReader::fill(std::int64_t position) {
  bufStart_ = position;
  bufLen_ = 0;
  if (fd_ < 0 || position < 0) return false;
  while (bufLen_ < BufferSize) {
    const ssize_t got = ::pread(fd_, buffer_.get() + bufLen_, BufferSize - bufLen_,
                                static_cast<off_t>(position + static_cast<std::int64_t>(bufLen_)));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    bufLen_ += static_cast<std::size_t>(got);
  }
  return true;
}

bool BufferedReader::read(void* out, std::size_t count) {
  auto* dest = static_cast<std::uint8_t*>(out);
  std::int64_t at = pos_;
  if (at < 0 || at + static_cast<std::int64_t>(count) > size_) return false;
  while (count > 0) {
    if (at < bufStart_ || at >= bufStart_ + static_cast<std::int64_t>(bufLen_)) {
      if (!fill(at) || bufLen_ == 0) return false;
    }
    const std::size_t offset = static_cast<std::size_t>(at - bufStart_);
    const std::size_t take = std::min(count, bufLen_ - offset);
    std::memcpy(dest, buffer_.get() + offset, take);
    dest += take;
    at += static_cast<std::int64_t>(take);
    count -= take;
  }
  pos_ = at;
  return true;
}

namespace {

bool IsSyncPair(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0; }

// Index of the first i in [from, to) with a sync pair at data[i], data[i + 1];
// `to` when there is none. data[to] must be readable.
std::size_t ScanSync(const std::uint8_t* data, std::size_t from, std::size_t to) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i top3 = _mm_set1_epi8(static_cast<char>(0xE0));
  for (; i + 16 <= to; i += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
    const __m128i pair =
        _mm_and_si128(_mm_cmpeq_epi8(first, ff), _mm_cmpeq_epi8(_mm_and_si128(second, top3), top3));
    if (const int mask = _mm_movemask_epi8(pair)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < to; ++i) {
    if (IsSyncPair(data + i)) return i;
  }
  return to;
}

}  // namespace

bool BufferedReader::findSync(std::int64_t from, std::int64_t limit, std::int64_t& found) {
  limit = std::min(limit, size_);
  std::int64_t at = from;
  while (at < limit) {
    if (at < bufStart_ || at >= bufStart_ + static_cast<std::int64_t>(bufLen_)) {
      if (!fill(at)) return false;
      if (bufLen_ == 0) break;  // the file is shorter than it was
    }
    const std::size_t offset = static_cast<std::size_t>(at - bufStart_);
    const std::size_t stop =
        offset + static_cast<std::size_t>(std::min<std::int64_t>(limit - at, static_cast<std::int64_t>(bufLen_ - offset)));
    // Pairs need the byte after each candidate; the last byte of the buffer
    // has none at hand, so a 0xFF there is left for the caller to decode.
    const std::size_t pairsEnd = std::min(stop, bufLen_ - 1);
    std::size_t hit = ScanSync(buffer_.get(), offset, pairsEnd);
    if (hit == pairsEnd && pairsEnd < stop && buffer_[pairsEnd] == 0xFF) hit = pairsEnd;
    if (hit < stop) {
      found = bufStart_ + static_cast<std::int64_t>(hit);
      return true;
    }
    at = bufStart_ + static_cast<std::int64_t>(stop);
  }
  found = limit;
  return true;
}

}  // namespace MpegUnit
