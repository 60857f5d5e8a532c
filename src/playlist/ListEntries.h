// What a list file names, as this player and others write them: `.m3u`
// and `.m3u8` (one name a line; lines beginning with "#" are comments, of
// which "#EXTINF:" gives the next song's length in seconds and its title),
// and `.pls` (an INI text: FileN=, TitleN=, LengthN=). A name that is not
// absolute is taken from the list file's folder; a `file://` URI is decoded
// to its path; other names are taken as written. A byte order mark (UTF-8)
// at the start is no part of the first name. Texts stay the bytes they are
// (`.m3u8` and `.pls` are UTF-8, `.m3u` the system's 8-bit text, and file
// names here are bytes either way).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playlist {

enum class ListKind : std::uint8_t { M3u, M3u8, Pls };

// The kind of list a name is by its extension, exactly in small letters (a
// name ending in ".M3U" is a song's name, as it always was); none for
// another name.
std::optional<ListKind> ListKindOf(std::string_view name);

struct ListedSong {
  std::string name;             // the song's file as the list names it, made absolute
  std::string title;            // what the list says of it; empty when nothing
  std::int64_t lengthMs = -1;   // likewise; -1 when the list does not say

  bool operator==(const ListedSong&) const = default;
};

// The songs `text`, a list of kind `kind` in the folder `listFolder`, names
// in its order. An empty folder (a list named without one) leaves relative
// names as they are.
std::vector<ListedSong> ListedSongs(std::string_view text, ListKind kind, std::string_view listFolder);

// One name as a list writes it, made into a file name (see above).
std::string NameFromList(std::string_view written, std::string_view listFolder);

}  // namespace playlist
