// Small MPEG audio files built in memory: frame headers with zeroed payload,
// Xing blocks, ID3v1 and ID3v2 tags, MPEG audio wrapped in a RIFF/WAVE
// file; and a temporary folder to put them in.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// Header fields by their codes in the header word.
struct Header {
  int versionBits = 3;     // 3 = MPEG 1.0, 2 = MPEG 2.0, 0 = MPEG 2.5, 1 reserved
  int layerBits = 1;       // 1 = Layer III, 2 = II, 3 = I, 0 reserved
  bool protection = true;  // true: no CRC
  int bitRateIndex = 9;
  int sampleRateIndex = 0;
  int padding = 0;
  int mode = 1;
  bool copyright = false;
  bool original = true;

  std::uint32_t word() const {
    return 0xFFE00000u | (std::uint32_t(versionBits) << 19) | (std::uint32_t(layerBits) << 17) |
           (std::uint32_t(protection ? 1 : 0) << 16) | (std::uint32_t(bitRateIndex) << 12) |
           (std::uint32_t(sampleRateIndex) << 10) | (std::uint32_t(padding) << 9) | (std::uint32_t(mode) << 6) |
           (std::uint32_t(copyright ? 1 : 0) << 3) | (std::uint32_t(original ? 1 : 0) << 2);
  }
};

inline void putWord(Bytes& out, std::size_t at, std::uint32_t word) {
  out[at] = std::uint8_t(word >> 24);
  out[at + 1] = std::uint8_t(word >> 16);
  out[at + 2] = std::uint8_t(word >> 8);
  out[at + 3] = std::uint8_t(word);
}

inline void appendWord(Bytes& out, std::uint32_t word) {
  out.resize(out.size() + 4);
  putWord(out, out.size() - 4, word);
}

inline void appendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// One frame: the header word, then `frameSize - 4` zero bytes.
inline void appendFrame(Bytes& out, const Header& header, std::size_t frameSize) {
  const std::size_t at = out.size();
  out.resize(at + frameSize, 0);
  putWord(out, at, header.word());
}

// MPEG 1.0 Layer III 128 kbit/s 44100 Hz joint stereo, original: FF FB 90 44
// with padding 0, 417 bytes a frame.
inline Header Mpeg1Layer3() { return Header{}; }

// `count` frames of the same header, each `frameSize` bytes long.
inline Bytes frames(const Header& header, std::size_t frameSize, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) appendFrame(out, header, frameSize);
  return out;
}

// A first frame carrying a Xing block at `offset` from its header (36 for
// MPEG 1.0 stereo, 21 for MPEG 1.0 mono and MPEG 2 stereo, 13 for MPEG 2
// mono), followed by `extraFrames` plain frames.
inline Bytes xingFile(const Header& header, std::size_t frameSize, std::size_t offset, std::uint32_t flags,
                      std::uint32_t frameCount, int extraFrames) {
  Bytes out;
  appendFrame(out, header, frameSize);
  std::size_t at = offset;
  const char magic[] = {'X', 'i', 'n', 'g'};
  for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(magic[i]);
  auto put = [&](std::size_t pos, std::uint32_t v) {
    out[pos] = std::uint8_t(v >> 24);
    out[pos + 1] = std::uint8_t(v >> 16);
    out[pos + 2] = std::uint8_t(v >> 8);
    out[pos + 3] = std::uint8_t(v);
  };
  put(at + 4, flags);
  if (flags & 1) put(at + 8, frameCount);
  for (int i = 0; i < extraFrames; ++i) appendFrame(out, header, frameSize);
  return out;
}

// A 128-byte ID3v1 tag; texts are copied byte for byte and zero-filled.
struct Id3v1 {
  std::string title{}, artist{}, album{}, year{}, comment{};
  int track = 0;
  int genre = 255;

  Bytes bytes() const {
    Bytes out(128, 0);
    auto put = [&](std::size_t pos, const std::string& text, std::size_t size) {
      for (std::size_t i = 0; i < text.size() && i < size; ++i) out[pos + i] = std::uint8_t(text[i]);
    };
    put(0, "TAG", 3);
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    put(97, comment, 30);
    if (track) out[126] = std::uint8_t(track);
    out[127] = std::uint8_t(genre);
    return out;
  }
};

// An ID3v2 header announcing `size` bytes of tag body (syncsafe), followed by
// that many bytes of `fill`.
inline Bytes id3v2(std::uint32_t size, std::uint8_t fill = 0, std::uint8_t flags = 0) {
  Bytes out = {'I', 'D', '3', 3, 0, flags, std::uint8_t((size >> 21) & 0x7F), std::uint8_t((size >> 14) & 0x7F),
               std::uint8_t((size >> 7) & 0x7F), std::uint8_t(size & 0x7F)};
  out.insert(out.end(), size, fill);
  return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// `n` zero bytes.
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// `n` bytes of varied values in which no frame sync can start: every 16th
// byte is 0xFF, but the byte after it is always below 0xE0.
inline Bytes junk(std::size_t n, unsigned seed = 1) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (i % 16 == 0) ? 0xFF : std::uint8_t((i * 37 + seed) % 0xE0);
  return out;
}

// `bytes` extended with zero bytes to `length` (unchanged when already longer).
inline Bytes padTo(Bytes bytes, std::size_t length) {
  if (bytes.size() < length) bytes.resize(length, 0);
  return bytes;
}

// The four syncsafe size bytes of an ID3v2 header (seven bits each).
inline std::array<std::uint8_t, 4> syncsafe(std::uint32_t size) {
  return {std::uint8_t((size >> 21) & 0x7F), std::uint8_t((size >> 14) & 0x7F), std::uint8_t((size >> 7) & 0x7F),
          std::uint8_t(size & 0x7F)};
}

// An ID3v2 header given field by field (the size bytes as they are, so a
// test can put a byte >= 0x80 there), followed by `body`.
inline Bytes id3v2Raw(std::uint8_t version, std::uint8_t revision, std::uint8_t flags,
                      std::array<std::uint8_t, 4> sizeBytes, const Bytes& body) {
  const std::uint8_t header[10] = {'I', 'D', '3', version, revision, flags,
                                   sizeBytes[0], sizeBytes[1], sizeBytes[2], sizeBytes[3]};
  Bytes out(sizeof header + body.size());
  std::copy(std::begin(header), std::end(header), out.begin());
  std::copy(body.begin(), body.end(), out.begin() + std::ptrdiff_t(sizeof header));
  return out;
}

// A first frame carrying "Xing", the flags and then `words` (big-endian, one
// after the other, as the flags announce them) at `offset` from its header,
// followed by `extraFrames` plain frames. The words land in the second frame
// when the first is too short to hold them.
inline Bytes xingFileWords(const Header& header, std::size_t frameSize, std::size_t offset, std::uint32_t flags,
                           const std::vector<std::uint32_t>& words, int extraFrames) {
  Bytes out;
  for (int i = 0; i <= extraFrames; ++i) appendFrame(out, header, frameSize);
  Bytes block;
  appendText(block, "Xing");
  appendWord(block, flags);
  for (std::uint32_t w : words) appendWord(block, w);
  if (out.size() < offset + block.size()) out.resize(offset + block.size(), 0);
  std::copy(block.begin(), block.end(), out.begin() + std::ptrdiff_t(offset));
  return out;
}

// Sets a file's access and modification times to `seconds` since 1970 (UTC).
inline void setFileTime(const std::string& path, std::time_t seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes failed for " + path);
}

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvalen-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  std::string write(std::string_view name, const Bytes& bytes) const {
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }

 private:
  std::filesystem::path path_;
};

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A RIFF/WAVE file holding MPEG audio: a "fmt " chunk with the format tag
// (0x55 for MPEG Layer III, 0x50 for MPEG audio) and a "data" chunk with the
// stream.
inline Bytes riffWave(const Bytes& stream, unsigned formatTag, int channels, int rate) {
  Bytes out;
  auto put16 = [&](unsigned v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const bool layer3 = formatTag == 0x55;
  const std::uint32_t extra = layer3 ? 12 : 22;
  appendText(out, "RIFF");
  put32(std::uint32_t(4 + 8 + 18 + extra + 8 + stream.size() + stream.size() % 2));
  appendText(out, "WAVEfmt ");
  put32(18 + extra);
  put16(formatTag);
  put16(unsigned(channels));
  put32(std::uint32_t(rate));
  put32(16000);  // bytes a second
  put16(1);      // block alignment
  put16(0);      // bits a sample
  put16(extra);
  if (layer3) {
    put16(1);     // MPEG Layer III
    put32(2);     // no padding flags
    put16(417);   // block size
    put16(1);     // frames a block
    put16(1393);  // codec delay
  } else {
    put16(4);  // Layer III among the layers
    put32(128000);
    for (int i = 0; i < 4; ++i) put16(0);
    put32(0);
    put32(0);
  }
  appendText(out, "data");
  put32(std::uint32_t(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  if (stream.size() % 2 != 0) out.push_back(0);
  return out;
}

}  // namespace fixtures
