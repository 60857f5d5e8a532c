// The file that a name from outside means, when it means one of this
// machine's: a name of the command line, or one that a later start handed
// over the single-instance socket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// An absolute path is the file itself. A file:// address of this machine
// (no host, or "localhost"; neither query nor fragment) names the file of
// its path, percent escapes decoded to the path's own bytes. Nothing for
// anything else: a relative name, another scheme or host, an address that
// is not UTF-8, and any name with a NUL byte (also one written "%00").
std::optional<std::string> LocalFile(std::string_view name);

}  // namespace app
