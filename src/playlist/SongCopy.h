// Copies a song file for the player's "Save song" command.
//
// The copy is written to a new file beside the destination, flushed to the
// disk and only then renamed over it, so the destination holds either its old
// content or the whole copy, and a failed copy leaves no file behind. The
// source is read in blocks, however large it is.
#pragma once

#include <string>

#include "FileError.h"

namespace playlist {

// A copy that did not happen. The message is "Cannot open file <source>",
// "Cannot create file <destination>", "Stream read error" or "Stream write
// error", without a full stop; the file concerned and the system's error
// number are kept beside it.
class CopyError : public FileError {
 public:
  // Open: the source. Create: the destination, its folder or the new file
  // beside it. Read: reading the source. Write: writing, flushing, setting
  // the time or renaming the new file.
  enum class Kind { Open, Create, Read, Write };

  CopyError(Kind kind, const std::string& fileName, int errorCode);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Copies the file `source` to `destination` and returns the name written.
//
// A `destination` that names a folder (an existing one, or any name ending
// with "/") receives the file under the source's own name (NameOf). Missing
// folders on the way are created, every level of them. An existing file is
// replaced. A link is followed, link after link, and the link stays: the file
// it names is replaced, or made when it does not exist yet; when the folder
// that file would be in does not exist, the copy fails as "Cannot create
// file" (the folders a link names are never made). The copy keeps the
// source's modification time; its permission bits are those of any new file
// (0666 less the umask), not the source's.
//
// A destination that is the source itself (the same device and inode, under
// whatever name) is refused as "Cannot create file", and the source is not
// touched. Throws CopyError; the new file is removed again on every failure.
std::string CopySongFile(const std::string& source, const std::string& destination);

}  // namespace playlist
