// The ID3v1 genre table. Codes 0..125 name entries; 255 means no genre.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace MpegUnit {

extern const std::array<std::string_view, 126> GenreNames;

// The code of the genre named `name`, ASCII letter case ignored.
std::optional<int> FindGenre(std::string_view name);

}  // namespace MpegUnit
