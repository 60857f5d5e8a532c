// The player's command line: the options of GNU programs (-h/--help,
// --version, --enqueue, "--" to end the options) and the file names to open. Plain C++,
// so that --help and --version are answered before Qt starts and need no
// display.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr const char* ProgramName = "korvalen-player";

// The exit code for a command line the player does not understand.
inline constexpr int ExitUsage = 2;

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  // The file names, also when the action is not Run.
  std::vector<std::string> names;
  // With Error: "unknown option '-x'".
  std::string error;
  // The session manager's ID of the session the program is restored into.
  std::string session;
  // --enqueue: a running player adds the names and plays on.
  bool enqueue = false;
};

// Whether `arg` is written as an address ("file:///home/a.mp3", what a
// desktop entry's %U gives): a scheme, a colon and a slash. Such a name is
// kept as given; which addresses name a file is decided later (LocalFile).
bool IsAddress(std::string_view arg);

// `args` are the arguments after the program's name. "--" ends the options;
// "-" and anything not starting with '-' is a file name; any other argument
// starting with '-' that is not -h, --help, --version or --enqueue is an
// unknown option,
// but for "-session ID" before "--": the desktop's session manager restarts
// the program with it, and the ID goes to Qt (see QtArguments). The first of
// -h/--help and --version decides, over file names and over unknown options
// alike.
//
// Names keep their bytes and case, empty ones are left out, and a relative
// name that is no address (IsAddress) is joined to `workingFolder`, so that the play list row says where the
// file is and the file can still be found after the player changes folder.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::filesystem::path& workingFolder);

// The file names of ParseCommandLine, options left out.
std::vector<std::string> CommandLineNames(int argc, const char* const* argv,
                                          const std::filesystem::path& workingFolder);

// What Qt's application object is given of the command line: the program's
// name and the session manager's "-session ID", nothing else. Qt takes any
// argument that it knows as one of its own options, also after "--" (a file
// named "-platform" made it abort, "-reverse" turned the window round), and
// a file name is never one; Qt's settings stay in its environment variables
// (QT_QPA_PLATFORM, DISPLAY, QT_STYLE_OVERRIDE, ...). The pointers are
// argv's own.
std::vector<char*> QtArguments(int argc, char** argv);

// The text of --help, naming `settingsFile`.
std::string HelpText(const std::string& settingsFile);

// "korvalen-player <version>" and a line end.
std::string VersionText();

// For main() before QApplication exists: when the arguments ask for help or
// the version, prints the text on `out` and gives the exit code (0, or 1 when
// the text could not be written). Otherwise nothing. Unknown options are
// reported later, by LineToRun.
// `settingsFile` is asked for the help's settings file only when it is shown.
std::optional<int> HandleInformationalOptions(int argc, const char* const* argv, std::FILE* out,
                                              const std::function<std::string()>& settingsFile);

// For main(): the names to open and --enqueue, or nothing after an unknown
// option has been reported on `err` (main() then ends with ExitUsage).
std::optional<CommandLine> LineToRun(int argc, const char* const* argv, const std::filesystem::path& workingFolder,
                                     std::FILE* err);

}  // namespace app
