// The private folder into which the player extracts the modules of game music
// packages before it opens them.
#pragma once

#include <string>

namespace playback {

// Made at construction with owner-only rights (0700) under the system's
// temporary folder ($TMPDIR when set and not empty, else /tmp), removed with
// everything in it by the destructor or by Remove(). When it cannot be made
// the program still runs: Path() names a folder that does not exist, so an
// extraction into it fails with "Cannot create file ...". Not thread-safe.
class ExtractFolder {
 public:
  ExtractFolder();
  ~ExtractFolder();
  ExtractFolder(const ExtractFolder&) = delete;
  ExtractFolder& operator=(const ExtractFolder&) = delete;

  // The folder's name, ending with "/".
  const std::string& Path() const { return path_; }
  // Whether the folder was made and has not been removed.
  bool Exists() const { return exists_; }
  // Removes the folder and its content now; Path() stays, naming nothing.
  void Remove();

 private:
  std::string path_;
  bool exists_ = false;
};

}  // namespace playback
