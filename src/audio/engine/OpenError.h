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
  NoDecoder,   // the decoder module of its kind could not be loaded
};

struct OpenError {
  OpenFailure failure = OpenFailure::None;
  int systemError = 0;  // errno for Missing and Unreadable, EISDIR for a folder, else 0
  // NoDecoder: which module, and why it did not load, for the user; the
  // text stays until that module is tried again.
  const char* moduleError = nullptr;
};

}  // namespace sndlib
