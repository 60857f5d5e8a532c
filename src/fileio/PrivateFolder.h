// Folders that other users of the machine must not be able to touch: the
// check on a shared temporary folder, and a folder of one's own in it. No Qt.
#pragma once

#include <string>

namespace fileio {

// Whether another user (root aside) could rename, remove or replace a name
// inside `folder`, or the folder itself: some folder on its path (links
// resolved) that others may write without the sticky bit, or that belongs to
// another user than this one and root. Also true when `folder` cannot be
// looked at. /tmp with its sticky bit is safe; a TMPDIR open to all without
// it is not.
bool OthersMayReplace(const std::string& folder);

// Whether `path` is a folder of this user's own: a folder (not a link),
// owned by this user, that no one else may enter.
bool IsOwnFolder(const std::string& path);

// Makes the folder `path` (mode 0700) unless it is there, and tells whether
// it is this user's own now. Anything else there (another user's folder, a
// link, a file, a named pipe) is left as it is: false.
bool MakeOwnFolder(const std::string& path);

// `path` without the slashes it ends in ("/" stays).
std::string WithoutTrailingSlash(std::string path);

// The player's folder in one of the user's base folders: "$VARIABLE/korvalen"
// when the variable holds an absolute path, else "$HOME/<fallback>/korvalen"
// (XDG_CACHE_HOME and ".cache", XDG_STATE_HOME and ".local/state"); empty
// without either.
std::string PlayerFolderIn(const char* variable, const char* fallback);

// Makes `folder` (a player's folder from PlayerFolderIn) a folder of this
// user's own, and the base folder above it when missing (mode 0700, as the
// base folder layout asks); whether it is this user's own now.
bool MakePlayerFolder(const std::string& folder);

}  // namespace fileio
