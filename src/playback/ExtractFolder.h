// The private folder into which the player extracts the modules of game music
// packages before it opens them.
#pragma once

#include <string>

namespace playback {

// Made at construction with owner-only rights (0700) under the system's
// temporary folder ($TMPDIR when set and not empty, else /tmp), removed with
// everything in it by the destructor or by Remove(), or, when the program
// ends through exit() before either ran, by an exit handler. When it cannot be made
// the program still runs without it: Path() is empty, and an extraction
// without a folder fails with "Cannot create file ...". No other name stands
// in for it: any name in a shared temporary folder may have been made by
// someone else beforehand. Not thread-safe.
class ExtractFolder {
 public:
  ExtractFolder();
  ~ExtractFolder();
  ExtractFolder(const ExtractFolder&) = delete;
  ExtractFolder& operator=(const ExtractFolder&) = delete;

  // The folder's name, ending with "/"; empty when the folder was not made
  // or has been removed.
  const std::string& Path() const { return path_; }
  // Whether the folder was made and has not been removed.
  bool Exists() const { return !path_.empty(); }
  // Removes the folder and its content now; Path() becomes empty, so that
  // nothing is written under the old name, which anyone may take again.
  void Remove();

 private:
  std::string path_;
};

}  // namespace playback
