// The ID3v1 tag: setters of the tag part, and writing and removing the tag
// in place. The tag is the file's last 128 bytes: "TAG", title, artist and
// album of 30 bytes each, a 4-byte year, a 30-byte comment whose last byte
// holds the album track number, and a genre code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FileFacts.h"
#include "FileIo.h"
#include "MPEGAudio.h"

namespace MpegUnit {

namespace {

constexpr std::size_t TagSize = 128;

// Size of the open file, and whether its last 128 bytes are a tag (copied
// into `tail` then).
struct TagLocation {
  off_t size = 0;
  bool tagged = false;
};

TagLocation LocateTag(int fd, const std::string& fileName, std::uint8_t (&tail)[TagSize]) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw InOutError(fileName, errno, "Cannot read");
  TagLocation where{st.st_size, false};
  if (where.size > static_cast<off_t>(TagSize)) {
    if (const int err = fileio::ReadAllAt(fd, tail, TagSize, where.size - static_cast<off_t>(TagSize))) {
      throw InOutError(fileName, err, "Cannot read");
    }
    where.tagged = std::memcmp(tail, "TAG", 3) == 0;
  }
  return where;
}

void PutText(std::uint8_t* block, std::size_t at, const std::string& text, std::size_t size) {
  std::memcpy(block + at, text.data(), std::min(text.size(), size));
}

}  // namespace

void TMPEGAudio::SetTitle(std::string_view text) {
  Title = std::string(text.substr(0, 30));
  RefreshDisplayText();
}

void TMPEGAudio::SetArtist(std::string_view text) {
  Artist = std::string(text.substr(0, 30));
  RefreshDisplayText();
}

void TMPEGAudio::SetAlbum(std::string_view text) {
  Album = std::string(text.substr(0, 30));
  RefreshDisplayText();
}

void TMPEGAudio::SetYear(std::string_view text) {
  Year = std::string(text.substr(0, 4));
  RefreshDisplayText();
}

void TMPEGAudio::SetComment(std::string_view text) {
  Comment = std::string(text.substr(0, 30));
  RefreshDisplayText();
}

void TMPEGAudio::SetGenre(std::uint8_t code) {
  GenreNr = code;
  RefreshDisplayText();
}

void TMPEGAudio::SetTrack(std::uint8_t track) {
  Track = track;
  RefreshDisplayText();
}

std::int32_t TMPEGAudio::WriteTag() {
  if (!FileExists(FileName)) return -1;
  // Built before the file is touched: the closing Load replaces the fields.
  std::uint8_t block[TagSize] = {};
  std::memcpy(block, "TAG", 3);
  PutText(block, 3, Title, 30);
  PutText(block, 33, Artist, 30);
  PutText(block, 63, Album, 30);
  PutText(block, 93, Year, 4);
  PutText(block, 97, Comment, 30);
  block[127] = GenreNr;
  block[126] = Track;

  std::int32_t result = 0;
  fileio::FileDescriptor file(::open(FileName.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) {
    result = errno;
  } else {
    // An old tag is overwritten in place, so no moment exists at which the
    // file has lost its old tag without holding the new one.
    std::uint8_t old[TagSize];
    const TagLocation where = LocateTag(file.get(), FileName, old);
    const off_t at = where.tagged ? where.size - static_cast<off_t>(TagSize) : where.size;
    if (const int err = fileio::WriteAllAt(file.get(), block, TagSize, at)) {
      if (where.tagged) {
        fileio::WriteAllAt(file.get(), old, TagSize, at);
      } else if (::ftruncate(file.get(), where.size) != 0) {
        // Nothing more to undo with: the error below names the first fault.
      }
      throw InOutError(FileName, err, "Cannot write the tag of");
    }
    if (const int err = file.close()) throw InOutError(FileName, err, "Cannot close");
  }
  Load();
  return result;
}

std::int32_t TMPEGAudio::RemoveTag() {
  if (!FileExists(FileName)) return -1;
  std::int32_t result = 0;
  fileio::FileDescriptor file(::open(FileName.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) {
    result = errno;
  } else {
    std::uint8_t tail[TagSize];
    const TagLocation where = LocateTag(file.get(), FileName, tail);
    if (where.tagged && ::ftruncate(file.get(), where.size - static_cast<off_t>(TagSize)) != 0) {
      throw InOutError(FileName, errno, "Cannot remove the tag of");
    }
    if (const int err = file.close()) throw InOutError(FileName, err, "Cannot close");
  }
  Load();
  return result;
}

}  // namespace MpegUnit
