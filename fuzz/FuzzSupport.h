// Helpers shared by the fuzz targets: a private folder for the files they
// make, and plain file reads and writes that stop the run when the machine
// itself fails (a full disk is no finding).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz: %.*s\n", int(what.size()), what.data());
  std::abort();
}

// An owner-only folder for the target's files, removed with its contents at
// a normal exit. It lies in KORVALEN_FUZZ_TMPDIR when that is set (fuzz/run.sh
// sets it and removes it afterwards, also when a target ended abruptly), else
// in /dev/shm (memory, so the many small writes cost no disk), else in the
// temporary folder.
class PrivateDir {
 public:
  PrivateDir() {
    std::error_code ec;
    const char* given = std::getenv("KORVALEN_FUZZ_TMPDIR");
    std::filesystem::path base = given && *given ? std::filesystem::path(given)
                                 : std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::string pattern = (base / "korvalen-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) fail("mkdtemp failed");
    path_ = pattern;
  }
  ~PrivateDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) fail("cannot create " + path);
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) fail("cannot write " + path);
    data += n;
    size -= std::size_t(n);
  }
  if (close(fd) != 0) fail("cannot close " + path);
}

inline Bytes readFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path);
  Bytes out;
  std::uint8_t block[65536];
  for (;;) {
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0) fail("cannot read " + path);
    if (n == 0) break;
    out.insert(out.end(), block, block + n);
  }
  close(fd);
  return out;
}

}  // namespace fuzzsupport
