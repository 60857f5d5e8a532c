// Command line of korvalen-tag: the files, the output form and the tag edits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TagTool {

inline constexpr const char* ProgramName = "korvalen-tag";

// Exit codes of the tool.
enum ExitCode : int { ExitOk = 0, ExitFileFailed = 1, ExitUsage = 2 };

// Field values to store in the ID3v1 tag; an empty optional keeps the file's
// value. Texts are Latin-1, already cut to their field sizes.
struct TagEdits {
  std::optional<std::string> title, artist, album, year, comment;
  std::optional<std::uint8_t> track, genre;

  bool any() const { return title || artist || album || year || comment || track || genre; }
};

enum class Action { Show, WriteTag, RemoveTag };

struct ToolOptions {
  bool help = false;
  bool version = false;
  Action action = Action::Show;
  std::optional<std::string> format;  // template for one line per file instead of the block
  TagEdits edits;
  std::vector<std::string> files;
};

struct ParseOutcome {
  std::optional<ToolOptions> options;  // empty on a usage error
  std::string error;                   // the usage error
  std::vector<std::string> warnings;   // e.g. a text cut to its field size
};

ParseOutcome ParseArguments(const std::vector<std::string>& args);

// Parses a decimal number in 0..255, digits only.
std::optional<std::uint8_t> ParseByte(const std::string& text);
// A genre code 0..255 or a name of the genre table in any letter case.
std::optional<std::uint8_t> ParseGenre(const std::string& text);

const char* HelpText();

}  // namespace TagTool
