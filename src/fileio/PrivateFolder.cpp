#include "PrivateFolder.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace fileio {

namespace {

bool OthersMayChange(const struct stat& st) {
  const bool strangersOwn = st.st_uid != ::getuid() && st.st_uid != 0;
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0;
  return strangersOwn || othersWrite;
}

}  // namespace

bool OthersMayReplace(const std::string& folder) {
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(folder.c_str(), nullptr), &::free);
  if (!real) return true;
  // The folder, then each folder above it up to "/".
  std::string path = real.get();
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || OthersMayChange(st)) return true;
    if (path == "/") return false;
    const auto slash = path.rfind('/');
    path.erase(slash == 0 ? 1 : slash);
  }
}

bool IsOwnFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

bool MakeOwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOwnFolder(path);
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string PlayerFolderIn(const char* variable, const char* fallback) {
  const char* base = std::getenv(variable);
  if (base && base[0] == '/') return WithoutTrailingSlash(base) + "/korvalen";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithoutTrailingSlash(home) + "/" + fallback + "/korvalen";
  return {};
}

bool MakePlayerFolder(const std::string& folder) {
  const std::string own = WithoutTrailingSlash(folder);
  if (own.empty()) return false;
  const std::size_t slash = own.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(own.substr(0, slash).c_str(), 0700);
  return MakeOwnFolder(own);
}

}  // namespace fileio
