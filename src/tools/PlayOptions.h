// Command line of korvalen-play: the files to play and where the sound goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace PlayTool {

inline constexpr const char* ProgramName = "korvalen-play";

// Exit codes of the tool.
enum ExitCode : int { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

struct PlayOptions {
  bool help = false;
  bool version = false;
  std::optional<std::string> outFile;  // a WAV file instead of the sound device
  double startSeconds = 0;             // where the first file starts
  std::vector<std::string> files;
};

struct ParseOutcome {
  std::optional<PlayOptions> options;  // empty on a usage error
  std::string error;                   // the usage error
};

ParseOutcome ParseArguments(const std::vector<std::string>& args);

const std::string& HelpText();

}  // namespace PlayTool
