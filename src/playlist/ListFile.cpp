#include "ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "FileIo.h"
#include "ListEntries.h"
#include "Names.h"
#include "ReplacementFile.h"

namespace playlist {

namespace {

std::string MessageOf(ListFileError::Kind kind, const std::string& fileName) {
  return (kind == ListFileError::Kind::Open ? "Cannot open file " : "Cannot create file ") + fileName;
}

// A row's full path with its line breaks made visible.
std::string Shown(const PlayListItem& row) {
  std::string shown;
  for (const char c : row.Folder + '/' + row.EntryName) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\r')
      shown += "\\r";
    else
      shown += c;
  }
  return shown;
}

std::string LeftOutMessage(const std::string& listName, std::span<const PlayListItem> leftOut) {
  constexpr std::size_t NamesShown = 10;
  std::string message = "Not saved in " + listName + ", as a list line cannot hold a line break: ";
  for (std::size_t i = 0; i < leftOut.size() && i < NamesShown; ++i) message += (i > 0 ? ", " : "") + Shown(leftOut[i]);
  if (leftOut.size() > NamesShown) message += " and " + std::to_string(leftOut.size() - NamesShown) + " more";
  return message;
}

}  // namespace

ListLinesError::ListLinesError(const std::string& listName, std::span<const PlayListItem> leftOut)
    : FileError(LeftOutMessage(listName, leftOut), listName, EINVAL) {}

ListFileError::ListFileError(Kind kind, const std::string& fileName, int errorCode)
    : FileError(MessageOf(kind, fileName), fileName, errorCode), kind_(kind) {}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size() && text[at] != '\0') {
    const auto end = text.find_first_of(std::string_view("\r\n\0", 3), at);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    lines.emplace_back(text.substr(at, stop - at));
    at = stop;
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
  }
  return lines;
}

std::string ReadListFile(const std::string& path) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, and
  // the name may have become one since the caller looked at it. The status of
  // the descriptor decides; for a regular file the flag changes nothing.
  fileio::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw ListFileError(ListFileError::Kind::Open, path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw ListFileError(ListFileError::Kind::Open, path, errno);
  if (!S_ISREG(st.st_mode))
    throw ListFileError(ListFileError::Kind::Open, path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  if (std::uint64_t(st.st_size) > MaxListFileBytes) throw ListFileError(ListFileError::Kind::Open, path, EFBIG);

  // The size is a first guess only: files under /proc report 0, and a file
  // may grow while it is read. Reading goes on until the end, or until more
  // than the bound has come. The reads are of one fixed block, as some files
  // under /proc take reads of whole entries only.
  std::string text;
  text.reserve(std::size_t(st.st_size));
  constexpr std::size_t BlockBytes = 65536;
  const auto block = std::make_unique<char[]>(BlockBytes);
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.get(), BlockBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ListFileError(ListFileError::Kind::Open, path, errno);
    }
    if (got == 0) break;
    if (text.size() + std::size_t(got) > MaxListFileBytes) throw ListFileError(ListFileError::Kind::Open, path, EFBIG);
    text.append(block.get(), std::size_t(got));
  }
  return text;
}

bool ListLineHolds(const PlayListItem& row) {
  return row.Folder.find_first_of("\r\n") == std::string::npos &&
         row.EntryName.find_first_of("\r\n") == std::string::npos;
}

std::string ListFileText(std::span<const PlayListItem> rows) {
  std::size_t size = 0;
  for (const auto& row : rows) size += row.Folder.size() + row.EntryName.size() + 3;
  std::string text;
  text.reserve(size);
  for (const auto& row : rows) {
    if (!ListLineHolds(row)) continue;
    text += row.Folder;
    text += '/';
    text += row.EntryName;
    text += "\r\n";
  }
  return text;
}

namespace {

// The text of an extended .m3u8 list of `rows`.
std::string ExtendedListText(std::span<const PlayListItem> rows, std::span<const SongFacts> facts) {
  std::string text = "#EXTM3U\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PlayListItem& row = rows[i];
    if (!ListLineHolds(row)) continue;
    const SongFacts* known = i < facts.size() ? &facts[i] : nullptr;
    std::string title = known && !known->title.empty() ? known->title : row.EntryName;
    std::replace_if(title.begin(), title.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const std::int64_t seconds = known && known->lengthMs >= 0 ? (known->lengthMs + 500) / 1000 : -1;
    text += "#EXTINF:" + std::to_string(seconds) + ',' + title + '\n';
    text += FullPath(row);
    text += '\n';
  }
  return text;
}

}  // namespace

std::vector<PlayListItem> WriteListFile(const std::string& path, std::span<const PlayListItem> rows,
                                        std::span<const SongFacts> facts) {
  const std::string text = ListKindOf(path) == ListKind::M3u8 ? ExtendedListText(rows, facts) : ListFileText(rows);

  // A link is followed, so saving onto it changes (or makes) the file it
  // names rather than replacing the link with a plain file.
  const std::string target = fileio::LinkTarget(path);
  if (target.empty()) throw ListFileError(ListFileError::Kind::Create, path, errno);
  struct stat st {};
  const bool replacing = ::stat(target.c_str(), &st) == 0;

  fileio::ReplacementFile file;
  int error = file.Create(target, ".korvalen-list-");
  if (error == 0) error = fileio::WriteAll(file.get(), text.data(), text.size());
  if (error == 0 && replacing && S_ISREG(st.st_mode) && ::fchmod(file.get(), st.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = file.Commit();
  if (error != 0) throw ListFileError(ListFileError::Kind::Create, path, error);

  std::vector<PlayListItem> leftOut;
  for (const auto& row : rows)
    if (!ListLineHolds(row)) leftOut.push_back(row);
  return leftOut;
}

bool IsWriteProtected(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0);
}

}  // namespace playlist
