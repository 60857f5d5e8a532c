// Game music packages (".umx"): a game engine's file that carries one tracker
// module among its tables. The module is copied out into a file of its own,
// which the player then opens like any other module.
//
// The package starts with a 44-byte header, all numbers little-endian:
//   0  signature C1 83 2A 9E        24  export table offset
//  12  name count (signed)          32  import table offset, where the
//  16  name table offset                embedded module ends
// The first entry of the name table is the module's format ("it", "s3m",
// "xm", ...), which becomes the extension of the file written.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "ExtractFolder.h"

namespace playback {

// The message is "Cannot open file <package>", "Cannot create file <module
// file>", "Stream read error" or "Stream write error", without a full stop.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// If `path` names a package (extension ".umx" in any letter case, a
// non-empty regular file, the package signature), writes its module into
// `folder` and returns that file's path; otherwise returns `path`. The file
// is named after the package's file name, lower-cased up to its first ".",
// with the module's format as its extension (only ASCII letters and digits of
// it, in small letters), so nothing is written outside `folder`; a file of
// that name is replaced. The file is made and removed through the folder's
// descriptor. A folder that does not exist (ExtractFolder could not be made)
// means the player has nowhere to extract into: a package then fails with
// "Cannot create file <module file name>" and nothing is written anywhere.
// Throws PackageError; a module file begun before a read or write error is
// deleted again.
std::string ExtractPackageModule(const std::string& path, const ExtractFolder& folder);
// The same into the folder `folder` names, which ends with "/" (empty: no
// folder), opened for this extraction.
std::string ExtractPackageModule(const std::string& path, const std::string& folder);

// The file ExtractPackageModule gave for `path`, deleted from `folder` when
// this goes (or at Remove) when it is an extracted module rather than `path`
// itself.
class ExtractedModule {
 public:
  ExtractedModule(const std::string& path, std::string file, const ExtractFolder& folder)
      : file_(std::move(file)), folder_(file_ != path ? &folder : nullptr) {}
  ~ExtractedModule() { Remove(); }
  ExtractedModule(const ExtractedModule&) = delete;
  ExtractedModule& operator=(const ExtractedModule&) = delete;

  const std::string& File() const { return file_; }
  void Remove();

 private:
  std::string file_;
  const ExtractFolder* folder_;  // null when nothing was extracted
};

}  // namespace playback
