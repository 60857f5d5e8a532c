// Every kind of file the player opens, one row each: its display name, its
// extensions and MIME types, the decoder family that plays it and how its
// tags are read. The open dialog's filter, the programs' help texts, the
// play tool's refusal and the desktop entry's MIME types are made from these
// rows; adding a format is adding a row.
//
// The tracker modules' row takes its extensions from the module library at
// run time (a newer library brings its formats), the first time they are
// needed. A name whose extension no row holds (the Amiga habit
// "mod.songname", a download without one) is told by its first bytes
// (FormatOf): the stream containers by their signatures, modules by the
// module library's probe. Nothing of a file is trusted further: the decoder
// still decides whether it plays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

// Which decoder plays a format.
enum class DecoderFamily : std::uint8_t {
  Module,   // libopenmpt
  Mpeg,     // libmpg123
  Sndfile,  // libsndfile
  Ffmpeg,   // libavformat and libavcodec
};

// Where a song's name and tags come from.
enum class TagReading : std::uint8_t {
  Module,  // the module's own title and artist
  Mp3,     // ID3v2, APEv2 and ID3v1 tags
  TagLib,  // the container's own tags, through TagLib
};

struct Format {
  std::string_view name;        // "FLAC", as the open dialog shows it
  std::string_view extensions;  // small letters, without dots, one space between; empty for the modules' row
  std::string_view mimeTypes;   // one space between
  DecoderFamily decoder;
  TagReading tags;
  bool package = false;  // a game music package: the module it carries plays
};

// The rows, in the order the dialog lists them.
std::span<const Format> Formats();

// The row of the tracker modules.
const Format& ModuleFormat();

// The extensions of a row (for the modules' row, the module library's, less
// those another row holds).
std::vector<std::string> ExtensionsOf(const Format& format);

// Every extension of every row, sorted, each once.
std::vector<std::string> AllExtensions();

// Every MIME type of every row, in the rows' order, each once.
std::vector<std::string> AllMimeTypes();

// The row whose extensions hold the extension of `path` (the text after its
// last ".", in any letter case); nullptr when none does.
const Format* FormatByName(std::string_view path);

// FormatByName, or for a name that gives none, the row its first bytes tell
// (only a regular file is read, at most a few KiB); nullptr when neither
// does.
const Format* FormatOf(const std::string& path);

// The row that the first bytes of a file tell (`fileSize` its whole size),
// or nullptr.
const Format* FormatByContent(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// The extension of `path` in small letters (ASCII only), without the dot;
// empty when there is none.
std::string LowerExtension(std::string_view path);

}  // namespace formats
