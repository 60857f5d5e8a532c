// A file that takes the place of another only once it is complete: it is
// made beside its target, written, flushed to the disk and renamed over the
// target, so the target holds either its old content or the whole new one,
// whenever the program stops. No Qt.
#pragma once

#include <string>

#include "FileIo.h"

namespace fileio {

// The name a symbolic link `name` leads to, link after link, also when that
// name does not exist (yet): a relative link is taken from the folder the
// link is in. `name` itself when it is no link (or cannot be read as one);
// empty, with errno ELOOP, after more links in a row than the system follows.
std::string LinkTarget(const std::string& name);

// The folder part of `path` with its closing "/"; empty for a bare name.
std::string FolderPrefix(const std::string& path);

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // Removes the new file unless it was committed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file, empty and open for writing and reading (mode 0666
  // less the umask), in the folder of `target`, under a hidden name that
  // starts with `prefix` (".korvalen-list-", say): several writers may run
  // at once, so a name taken already is passed over. `target` is replaced as
  // it is named: a caller that follows links resolves them first
  // (LinkTarget). A writer may keep a duplicate of the descriptor to read
  // the file once it is in place. 0, or the errno value of the failure.
  int Create(const std::string& target, const std::string& prefix);

  int get() const { return file_.get(); }
  bool isOpen() const { return file_.isOpen(); }
  const std::string& target() const { return target_; }

  // Flushes the new file to the disk, closes it and renames it over the
  // target, then flushes the folder. 0, or the errno value of the failure,
  // after which the new file is gone and the target untouched.
  int Commit();
  // Closes and removes the new file; the target stays as it was.
  void Discard();

 private:
  FileDescriptor file_;
  std::string name_;  // the new file's, until committed or discarded
  std::string target_;
};

}  // namespace fileio
