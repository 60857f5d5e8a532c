// The module library's own answers about formats: which extensions it reads
// and whether a file's first bytes are a module it reads. The library is
// loaded the first time it is asked (by its name on the system, never by a
// path from outside), so that a program that never asks does not load it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace formats {

// In small letters, as the library reports them; nothing when it cannot be
// loaded.
std::optional<std::vector<std::string>> ModuleLibraryExtensions();

// True when the library takes `head`, the first bytes of a file of
// `fileSize` bytes, for a module it reads; false also when it cannot be
// loaded.
bool ModuleLibraryProbe(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// How many first bytes the probe wants.
std::size_t ModuleProbeBytes();

}  // namespace formats
