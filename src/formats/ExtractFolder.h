// The private folder into which the player extracts the modules of game music
// packages before it opens them.
#pragma once

#include <string>

namespace playback {

// Made at construction with owner-only rights (0700) under the system's
// temporary folder ($TMPDIR when set and not empty, else /tmp), held open and
// locked while it lives, removed with everything in it by the destructor or
// by Remove(), or, when the program ends through exit() before either ran,
// by an exit handler. Folders of this kind that this user's players left
// behind (a crash, kill -9: no process holds their lock any more) are
// removed when a new one is made.
//
// Everything in it is made and removed through the folder's descriptor, so
// a name swapped on the way to it cannot redirect a write. A temporary
// folder that others may write without the sticky bit (or that is otherwise
// not safe from other users) is refused. When the folder cannot be made the
// program still runs without it: Path() is empty, and an extraction without
// a folder fails with "Cannot create file ...". No other name stands in for
// it: any name in a shared temporary folder may have been made by someone
// else beforehand. Not thread-safe.
class ExtractFolder {
 public:
  ExtractFolder();
  // The same under `parent` rather than the system's temporary folder.
  explicit ExtractFolder(const std::string& parent);
  ~ExtractFolder();
  ExtractFolder(const ExtractFolder&) = delete;
  ExtractFolder& operator=(const ExtractFolder&) = delete;

  // The folder's name, ending with "/"; empty when the folder was not made
  // or has been removed.
  const std::string& Path() const { return path_; }
  // Whether the folder was made and has not been removed.
  bool Exists() const { return !path_.empty(); }
  // The folder's descriptor; -1 without the folder.
  int Descriptor() const { return fd_; }
  // Removes the file `file` (a name that Path() begins) from the folder;
  // anything else is left alone.
  void RemoveFile(const std::string& file) const;
  // Removes the folder and its content now; Path() becomes empty, so that
  // nothing is written under the old name, which anyone may take again.
  void Remove();

  // The parent folder the constructor without arguments uses.
  static std::string SystemTemporaryFolder();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace playback
