// A file the play list's commands could not read or write, as the user is
// told of it: the message, with the file and the system's error number kept
// beside it.
#pragma once

#include <stdexcept>
#include <string>

namespace playlist {

class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, const std::string& fileName, int errorCode)
      : std::runtime_error(message), fileName_(fileName), errorCode_(errorCode) {}
  const std::string& fileName() const { return fileName_; }
  int errorCode() const { return errorCode_; }

 private:
  std::string fileName_;
  int errorCode_;
};

}  // namespace playlist
