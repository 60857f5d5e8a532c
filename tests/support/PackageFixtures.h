// Game music packages built in memory around a module: the 44-byte header,
// the name table, two bytes, the import table's offset repeated (or not),
// the module's object header, the module itself, then the import and export
// tables (filler here). The offsets are chosen so that the module found is
// exactly the one put in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t PackageHeaderBytes = 44;
inline constexpr std::size_t PackageNameCountAt = 12;
inline constexpr std::size_t PackageNameOffsetAt = 16;
inline constexpr std::size_t PackageExportOffsetAt = 24;
inline constexpr std::size_t PackageImportOffsetAt = 32;

struct PackageLayout {
  // Each name table entry's bytes before its closing zero; the first one is
  // the module's format.
  std::vector<std::string> names = {"mod", "None", "Package", "Music"};
  std::optional<std::int32_t> nameCount;  // the header's count; names.size() when empty
  Bytes module;
  bool repeatImportOffset = true;
  std::size_t objectHeaderBytes = 4;  // between those and the module
};

struct Package {
  Bytes bytes;
  std::size_t moduleStart = 0;  // where the module lies in `bytes`
  std::size_t moduleEnd = 0;    // the import table's offset
};

inline std::uint32_t getLE32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
         std::uint32_t(bytes[at + 3]) << 24;
}

inline void setLE32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// The reader starts the module at the end of the name table + 2 (+ 4 for the
// repeated import offset) + size - export offset - 13; with 13 + the object
// header's bytes between export offset and end the two meet.
inline Package buildPackage(const PackageLayout& layout) {
  Package package;
  Bytes& out = package.bytes;
  out.assign(PackageHeaderBytes, 0);
  const Bytes signature = {0xC1, 0x83, 0x2A, 0x9E};
  std::copy(signature.begin(), signature.end(), out.begin());
  out[4] = 0x44;  // version 68, as a game writes it
  setLE32(out, PackageNameCountAt, std::uint32_t(layout.nameCount.value_or(std::int32_t(layout.names.size()))));
  setLE32(out, PackageNameOffsetAt, std::uint32_t(out.size()));
  for (const std::string& name : layout.names) {
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), {0x00, 0x10, 0x00, 0x07, 0x00});  // the zero, then the flags
  }
  out.insert(out.end(), {0x00, 0x07});
  const std::size_t repeatAt = out.size();
  if (layout.repeatImportOffset) out.insert(out.end(), 4, 0);
  out.insert(out.end(), layout.objectHeaderBytes, 0xAB);
  package.moduleStart = out.size();
  out.insert(out.end(), layout.module.begin(), layout.module.end());
  package.moduleEnd = out.size();
  constexpr std::size_t ImportTableBytes = 8;
  out.insert(out.end(), ImportTableBytes + 13 + layout.objectHeaderBytes, 0x5C);

  setLE32(out, PackageImportOffsetAt, std::uint32_t(package.moduleEnd));
  setLE32(out, PackageExportOffsetAt, std::uint32_t(package.moduleEnd + ImportTableBytes));
  if (layout.repeatImportOffset) setLE32(out, repeatAt, std::uint32_t(package.moduleEnd));
  return package;
}

}  // namespace fixtures
