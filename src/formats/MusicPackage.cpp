#include "MusicPackage.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "FileIo.h"
#include "Names.h"
#include "FormatRegistry.h"

namespace playback {
namespace {

constexpr std::size_t HeaderBytes = 44;
constexpr std::uint32_t Signature = 0x9E2A83C1;
constexpr std::size_t NameCountAt = 12;
constexpr std::size_t NameOffsetAt = 16;
constexpr std::size_t ExportOffsetAt = 24;
constexpr std::size_t ImportOffsetAt = 32;

// A name table entry ends with 4 bytes of flags.
constexpr std::int64_t NameFlagBytes = 4;
// The module's own data starts this far behind the export table's offset.
constexpr std::int64_t ModuleStartAfterExports = 11;
// What lies between the name table and the optional copy of the import
// offset in front of the module.
constexpr std::int64_t GapBeforeModule = 2;
// The size of the header of the module's object, which the move from the
// module's start position leaves out.
constexpr std::int64_t ObjectHeaderBytes = 13;
// Bytes below this one at the start of a name table entry are its length and
// flags in one of the engine's formats, not part of the name.
constexpr int FirstNameByte = 0x41;
// A longer extension cannot make a file name (NAME_MAX is 255), so the rest of
// one is not kept.
constexpr std::size_t MaxExtensionKept = 256;

std::uint32_t Le32(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }


// Reads a package at a position of its own, as a file stream does: the
// position may lie beyond the end (reads there give nothing), a move below 0
// is refused and leaves it where it was.
class PackageReader {
 public:
  PackageReader(int fd, std::int64_t size) : fd_(fd), size_(size) {}

  std::int64_t size() const { return size_; }
  std::int64_t position() const { return position_; }
  void seek(std::int64_t to) {
    if (to >= 0) position_ = to;
  }
  void skip(std::int64_t by) { seek(position_ + by); }

  // The byte at the position, which then moves on; -1 at the end.
  int readByte() {
    if (position_ < bufferStart_ || position_ >= bufferStart_ + std::int64_t(bufferBytes_)) {
      bufferStart_ = position_;
      bufferBytes_ = readAt(buffer_.data(), buffer_.size(), position_);
      if (bufferBytes_ == 0) return -1;
    }
    return buffer_[std::size_t(position_++ - bufferStart_)];
  }

  // Up to `count` bytes from the position, fewer at the end; the position
  // moves past those read.
  std::size_t read(std::uint8_t* out, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
      const int byte = readByte();
      if (byte < 0) break;
      out[got++] = std::uint8_t(byte);
    }
    return got;
  }

  // Up to `count` bytes at `offset`, past the buffer; fewer only at the end.
  std::size_t readAt(std::uint8_t* out, std::size_t count, std::int64_t offset) const {
    std::size_t got = 0;
    while (got < count && offset + std::int64_t(got) < size_) {
      const ssize_t n = ::pread(fd_, out + got, count - got, off_t(offset + std::int64_t(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw PackageError("Stream read error");
      if (n == 0) break;
      got += std::size_t(n);
    }
    return got;
  }

 private:
  int fd_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::array<std::uint8_t, 4096> buffer_{};
  std::int64_t bufferStart_ = 0;
  std::size_t bufferBytes_ = 0;
};

// Reads one name table entry and its flags; false when the end of the file
// cut it off. The name starts at the first byte above 0x40 and runs up to the
// zero byte; `name` receives its ASCII letters and digits in small letters,
// so that it can only make a plain file name.
bool ReadNameEntry(PackageReader& in, std::string* name) {
  bool started = false;
  for (;;) {
    const int byte = in.readByte();
    if (byte < 0) return false;
    if (byte == 0) break;
    started = started || byte >= FirstNameByte;
    const char c = char(byte);
    if (started && name && IsAsciiAlnum(c) && name->size() < MaxExtensionKept) name->push_back(AsciiLower(c));
  }
  for (std::int64_t i = 0; i < NameFlagBytes; ++i)
    if (in.readByte() < 0) return false;
  return true;
}

// The module file's name for the package `path`: its file name in small
// letters up to the first ".", then "." and the module's format.
std::string ModuleFileName(const std::string& path, const std::string& extension) {
  std::string base(playlist::NameOf(path));
  base = base.substr(0, base.find('.'));
  for (char& c : base) c = AsciiLower(c);
  return base + "." + extension;
}

}  // namespace

namespace {

// Extracts into the folder open as `folderFd` (-1: none), named `folder`.
std::string ExtractInto(const std::string& path, int folderFd, const std::string& folder) {
  const formats::Format* format = formats::FormatByName(path);
  if (!format || !format->package || playlist::FileSizeOf(path) <= 0) return path;

  // O_NONBLOCK: should the name have become a named pipe since it was looked
  // at, opening it would wait for a writer. The descriptor's status decides;
  // for a regular file the flag changes nothing.
  fileio::FileDescriptor package(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (package.get() < 0 || ::fstat(package.get(), &st) != 0 || !S_ISREG(st.st_mode))
    throw PackageError("Cannot open file " + path);
  PackageReader in(package.get(), std::int64_t(st.st_size));

  std::array<std::uint8_t, HeaderBytes> header{};
  if (in.read(header.data(), header.size()) < header.size() || Le32(header.data()) != Signature) return path;
  const auto nameCount = std::int32_t(Le32(header.data() + NameCountAt));
  const std::int64_t nameOffset = Le32(header.data() + NameOffsetAt);
  const std::int64_t exportOffset = Le32(header.data() + ExportOffsetAt);
  const std::uint32_t importOffset = Le32(header.data() + ImportOffsetAt);

  in.seek(exportOffset + ModuleStartAfterExports);
  std::string extension;
  if (nameCount > 0) {
    // Only the first entry counts; the others are passed over up to the end
    // of the table or of the file.
    in.seek(nameOffset);
    for (std::int32_t i = 0; i < nameCount; ++i)
      if (!ReadNameEntry(in, i == 0 ? &extension : nullptr)) break;
  }
  in.skip(GapBeforeModule);

  // Some packages repeat the import offset in front of the module.
  const std::int64_t beforeRepeat = in.position();
  std::array<std::uint8_t, 4> repeat{};
  if (in.read(repeat.data(), repeat.size()) < repeat.size() || Le32(repeat.data()) != importOffset)
    in.seek(beforeRepeat);
  in.skip(in.size() - exportOffset - ObjectHeaderBytes);

  // Without a folder of the player's own there is nowhere safe to write: the
  // current folder is not the player's, and a name of its choosing in a
  // shared folder may be someone else's already.
  const std::string name = ModuleFileName(path, extension);
  const std::string modulePath = folder + name;
  if (folderFd < 0) throw PackageError("Cannot create file " + modulePath);
  // A file left by an earlier extraction goes first: a decoder may still
  // hold it open, and it keeps its content while the new file is written.
  ::unlinkat(folderFd, name.c_str(), 0);
  fileio::FileDescriptor module(
      ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (module.get() < 0) throw PackageError("Cannot create file " + modulePath);

  // The module runs from the position up to the import table; checked before
  // anything is copied, so the file written never holds more than the package.
  try {
    const std::int64_t start = in.position();
    const std::int64_t count = std::int64_t(importOffset) - start;
    if (count < 0 || std::int64_t(importOffset) > in.size()) throw PackageError("Stream read error");
    std::array<std::uint8_t, 65536> block{};
    for (std::int64_t done = 0; done < count;) {
      const std::size_t want = std::size_t(std::min<std::int64_t>(count - done, std::int64_t(block.size())));
      const std::size_t got = in.readAt(block.data(), want, start + done);
      if (got < want) throw PackageError("Stream read error");  // the package shrank while it was read
      if (fileio::WriteAll(module.get(), block.data(), got) != 0) throw PackageError("Stream write error");
      done += std::int64_t(got);
    }
    if (module.close() != 0) throw PackageError("Stream write error");
  } catch (const PackageError&) {
    ::unlinkat(folderFd, name.c_str(), 0);
    throw;
  }
  return modulePath;
}

}  // namespace

std::string ExtractPackageModule(const std::string& path, const ExtractFolder& folder) {
  return ExtractInto(path, folder.Descriptor(), folder.Path());
}

std::string ExtractPackageModule(const std::string& path, const std::string& folder) {
  const fileio::FileDescriptor folderFd(
      folder.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return ExtractInto(path, folderFd.get(), folder);
}

void ExtractedModule::Remove() {
  if (folder_) folder_->RemoveFile(file_);
  folder_ = nullptr;
}

}  // namespace playback
