// Name rules of the play list. The only delimiter is "/"; names are byte
// strings (UTF-8 as the file system gives them) and case-sensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace playlist {

// The text after the last "/"; all of `name` when it has none.
std::string_view NameOf(std::string_view name);
// The text before the last "/". That "/" stays when it is the first character
// or follows another "/", so "/a.mod" gives "/" and "//a.mod" gives "//"; a
// name without "/" gives the empty text.
std::string_view FolderOf(std::string_view name);
// From the last "." to the end, dot included, when no "/" follows that dot;
// else the empty text. Letter case is kept.
std::string_view ExtensionOf(std::string_view name);
// Size of the regular file `name` (links followed), from one stat call; -1
// when nothing is there or it is anything but a regular file.
std::int64_t FileSizeOf(const std::string& name);

}  // namespace playlist
