// List files (.m3u): one name per line, no header, no comments.
//
// Written: the full path of every row, in list order, each followed by CR LF.
// Read: lines end with CR LF, a lone LF or a lone CR; a last line without an
// end still counts; a zero byte ends the text. Lines are taken whole, spaces
// and a leading "#" included, and the bytes are not converted.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PlayListItem.h"
#include "SongFacts.h"

#include "FileError.h"

namespace playlist {

// A list file that could not be read, or written in full. The message is
// "Cannot open file <name>" or "Cannot create file <name>"; the system's error
// number is kept beside it.
class ListFileError : public FileError {
 public:
  enum class Kind { Open, Create };

  ListFileError(Kind kind, const std::string& fileName, int errorCode);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// The list was saved, all but the rows whose full path no list line can
// hold. The message names the list and those rows, each line break shown as
// "\n" or "\r" (the first ten rows, and how many more there are).
class ListLinesError : public FileError {
 public:
  ListLinesError(const std::string& listName, std::span<const PlayListItem> leftOut);
};

// The lines of a list file's text. A line runs up to the next CR, LF or zero
// byte; a CR and one LF right after it end the same line, so LF CR ends one
// line and then an empty one. Empty lines are kept.
std::vector<std::string> SplitLines(std::string_view text);

// The largest list file read. A list of 100,000 rows with long paths (about
// 200 bytes each) is some 20 MB, more than any list a user keeps; above this
// bound a file is no list, and reading it would only fill the memory.
constexpr std::size_t MaxListFileBytes = std::size_t(64) << 20;

// The whole content of the file `path`; throws ListFileError (Open). Only a
// regular file of at most MaxListFileBytes is read: a folder, a named pipe or
// a device (a pipe without a writer would never answer, /dev/zero never ends)
// is refused, links followed, without waiting for anything.
std::string ReadListFile(const std::string& path);

// Whether a line of a list file can hold the row's full path: not when the
// path holds a line break (CR or LF), which would read back as two rows.
bool ListLineHolds(const PlayListItem& row);

// The bytes a list file of `rows` holds: every row that a line holds.
std::string ListFileText(std::span<const PlayListItem> rows);

// Writes a list file of `rows` to `path`, creating or replacing it. The text
// goes to a new file in the same folder, is flushed to the disk and then
// renamed over `path`, so `path` holds either its old content or the whole new
// list. A replaced file keeps its permission bits. A link is followed, link
// after link, and stays: the file it names is replaced, or made when it does
// not exist yet. Throws ListFileError (Create), after removing the new file,
// when any step fails. Returns the rows that no line can hold, which the file
// leaves out (never split into two rows).
//
// A path ending in ".m3u8" is written as other players write such lists:
// "#EXTM3U", then for each row an "#EXTINF:" line with its length in
// seconds (-1 when not known) and its title (the file's name when it has
// none) from `facts` (one for each row, or none), then its path; UTF-8,
// lines ending in LF.
std::vector<PlayListItem> WriteListFile(const std::string& path, std::span<const PlayListItem> rows,
                                        std::span<const SongFacts> facts = {});

// Whether the user may not write the file at `path` (links followed): its
// owner has no write permission, or the user has none. Saving over such a
// file is asked first. False when nothing is there.
bool IsWriteProtected(const std::string& path);

}  // namespace playlist
