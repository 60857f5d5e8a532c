#include "ExtractFolder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace playback {

ExtractFolder::ExtractFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp");
  if (pattern.back() != '/') pattern += '/';
  pattern += "korvalen-player-XXXXXX";
  std::string made = pattern;
  // mkdtemp makes the folder with mode 0700.
  exists_ = ::mkdtemp(made.data()) != nullptr;
  path_ = (exists_ ? made : pattern) + "/";
}

ExtractFolder::~ExtractFolder() { Remove(); }

void ExtractFolder::Remove() {
  if (!exists_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_.substr(0, path_.size() - 1), ec);  // without the closing "/"
  exists_ = false;
}

}  // namespace playback
