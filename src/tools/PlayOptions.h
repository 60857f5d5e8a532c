// Command line of korvalen-play: the files to play and where the sound goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PlayTool {

inline constexpr const char* ProgramName = "korvalen-play";

// Exit codes of the tool.
enum ExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

struct PlayOptions {
  bool help = false;
  std::optional<std::string> outFile;  // a WAV file instead of the sound device
  std::vector<std::string> files;
};

struct ParseOutcome {
  std::optional<PlayOptions> options;  // empty on a usage error
  std::string error;                   // the usage error
};

ParseOutcome ParseArguments(const std::vector<std::string>& args);

// How the layer opens a file, decided by its lower-cased extension alone.
enum class SongKind { Module, Stream, Unknown };

SongKind KindOf(std::string_view path);

const char* HelpText();

}  // namespace PlayTool
