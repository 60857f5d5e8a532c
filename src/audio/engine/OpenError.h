// Why a file did not open as a voice: the file system's reason, or its
// content. The layer turns it into its error code and text, so a caller need
// not look at the file again to tell the user why.
#pragma once

namespace sndlib {

enum class OpenFailure {
  None,
  Missing,     // no such file (or a folder on its path is missing)
  NotAFile,    // a folder, a device, a pipe: nothing a decoder reads
  Unreadable,  // there, but opening or reading it failed (permissions, I/O)
  Format,      // read, but not a format the decoders take
  TooLarge,    // larger than any real file of its kind: refused before it is read
};

struct OpenError {
  OpenFailure failure = OpenFailure::None;
  int systemError = 0;  // errno for Missing and Unreadable, EISDIR for a folder, else 0
};

}  // namespace sndlib
