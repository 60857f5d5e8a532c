// Fuzzes the package reader: the input is written as the package "Song.umx"
// and its module extracted into a folder beside it. Whatever the bytes, the
// result is the package's own path or a file in that folder named "song."
// and letters and digits; that file holds the bytes of the package that end
// at its import offset, so it is never larger than the package; nothing
// else appears; an error leaves no file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "MusicPackage.h"

namespace {

using fuzzsupport::fail;

std::uint32_t Le32(const std::uint8_t* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

// The names in `dir`.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

bool IsModuleName(std::string_view name) {
  constexpr std::string_view Base = "song.";
  if (name.substr(0, Base.size()) != Base) return false;
  for (const char c : name.substr(Base.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzsupport::PrivateDir dir;
  const std::string package = dir.file("Song.umx");
  const std::string out = dir.file("out");
  const std::string folder = out + "/";
  if (::mkdir(out.c_str(), 0700) != 0) fail("cannot make " + out);
  fuzzsupport::writeFile(package, data, size);

  std::string result;
  bool failed = false;
  try {
    result = playback::ExtractPackageModule(package, folder);
  } catch (const playback::PackageError&) {
    failed = true;
  }

  const std::vector<std::string> beside = Entries(dir.file(""));
  if (beside.size() != 2) fail("a file appeared beside the package");
  const std::vector<std::string> extracted = Entries(out);
  if (failed || result == package) {
    if (!extracted.empty()) fail("a file was left in the folder without a module");
    if (!failed && size >= 44 && Le32(data) == 0x9E2A83C1) fail("a package was not extracted");
  } else {
    if (result.compare(0, folder.size(), folder) != 0 || !IsModuleName(result.substr(folder.size())))
      fail("the module file has a name outside the rules: " + result);
    if (extracted.size() != 1 || folder + extracted[0] != result) fail("the folder holds other files");
    if (size < 44 || Le32(data) != 0x9E2A83C1) fail("a file that is no package was extracted");
    // The module ends at the import offset.
    const fuzzsupport::Bytes module = fuzzsupport::readFile(result);
    const std::uint32_t importOffset = Le32(data + 32);
    if (importOffset > size || module.size() > importOffset ||
        !std::equal(module.begin(), module.end(), data + (importOffset - module.size())))
      fail("the module file does not hold the bytes up to the import offset");
  }

  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  if (ec) fail("cannot remove " + out);
  std::filesystem::remove(package);
  return 0;
}
