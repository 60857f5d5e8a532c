// What the file system tells about a file: existence, absolute name, last
// change stamp and the label of the file system that holds it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace MpegUnit {

// True for an existing regular file (or a link to one).
bool FileExists(const std::string& path);
// The absolute form of `name`: relative names are resolved against the
// current directory, "." and ".." components and doubled slashes go. Links
// are not followed.
std::string ExpandFileName(std::string_view name);
// The last path component ("song.mp3" of "/music/song.mp3").
std::string_view LastComponent(std::string_view path);
// The folder part, closing "/" included; empty when there is no "/".
std::string_view FolderPart(std::string_view path);
// Label of the file system on `device` (a file's st_dev); empty when it has
// none or it cannot be found.
std::string GetVolumeLabel(dev_t device);

}  // namespace MpegUnit
