// The title an MP3 file announces itself with: the one in its ID3v1 tag.
#pragma once

#include <optional>
#include <string>

namespace playback {

// Analyses the file `path` as the tag editor does and gives the tag's title
// (as the analysis trims it; UTF-8, the tag holds Latin-1) when the file has
// an ID3v1 tag, nothing otherwise. A file that cannot be opened goes through
// the analysis's own open-error prompt.
std::optional<std::string> Mp3TagTitle(const std::string& path);

// The title as above, read without any prompt (a song opened ahead, while
// another one plays): nothing in `title` when the file has no tag; false
// when the file could not be analysed.
bool ReadMp3TagTitle(const std::string& path, std::optional<std::string>& title);

}  // namespace playback
