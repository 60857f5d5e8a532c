#include "CommandLine.h"

#include <string_view>

#include "FormatLists.h"


// The project's version, given by the build (CMake's PROJECT_VERSION).
#ifndef KORVALEN_VERSION
#define KORVALEN_VERSION "unknown"
#endif

namespace app {

namespace {

// Qt's own option, with the session's ID after it.
constexpr std::string_view SessionOption = "-session";

std::vector<std::string> Arguments(int argc, const char* const* argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

bool IsAddress(std::string_view arg) {
  // RFC 3986: a letter, then letters, digits, '+', '-' and '.'.
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (arg.empty() || !letter(arg[0])) return false;
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == ':') return i + 1 < arg.size() && arg[i + 1] == '/';
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::filesystem::path& workingFolder) {
  CommandLine line;
  std::optional<CommandLine::Action> asked;  // the first of help and version
  std::string unknown;                       // the first unknown option
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!arg.empty())
        line.names.push_back(arg.front() == '/' || IsAddress(arg) ? arg : (workingFolder / arg).string());
    } else if (arg == "--") {
      endOfOptions = true;
    } else if (arg == SessionOption && i + 1 < args.size()) {
      ++i;
      if (line.session.empty()) line.session = args[i];
    } else if (arg == "--enqueue") {
      line.enqueue = true;
    } else if (arg == "-h" || arg == "--help" || arg == "--version") {
      if (!asked) asked = arg == "--version" ? CommandLine::Action::Version : CommandLine::Action::Help;
    } else if (unknown.empty()) {
      unknown = arg;
    }
  }
  if (asked) {
    line.action = *asked;
  } else if (!unknown.empty()) {
    line.action = CommandLine::Action::Error;
    line.error = "unknown option '" + unknown + "'";
  }
  return line;
}

std::vector<std::string> CommandLineNames(int argc, const char* const* argv,
                                          const std::filesystem::path& workingFolder) {
  return ParseCommandLine(Arguments(argc, argv), workingFolder).names;
}

std::vector<char*> QtArguments(int argc, char** argv) {
  std::vector<char*> qt;
  if (argc < 1) return qt;
  qt.push_back(argv[0]);
  // Where ParseCommandLine found the session, by the same walk.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == SessionOption && i + 1 < argc) {
      qt.push_back(argv[i]);
      qt.push_back(argv[i + 1]);
      break;
    }
  }
  return qt;
}

std::string HelpText(const std::string& settingsFile) {
  return std::string("Usage: ") + ProgramName + R"help( [OPTION]... [FILE]...
Open the music player with each FILE as a row of its play list; a play list
file (.m3u) adds its entries instead, a folder the songs in it. A FILE may be
a file:// address (file:///home/me/My%20Song.mp3); other addresses are left
out. One player runs per user: started again while it runs, korvalen-player
hands its FILEs to the running player, which adds them at the end of its list,
plays the first of them and comes forward; with none, the window only comes
forward.

It plays these formats, by their extensions in any letter case (a file whose
name has none is told by its content):
)help" + formats::FormatsHelpText() + R"help(
Options:
      --enqueue  while a player runs, add the FILEs to its list without
                 playing them or bringing it forward
  -h, --help     show this text and exit
      --version  show the version and exit
  --             end of options: every argument after it is a FILE

Keys in the window:
  Ctrl+O           open files and play them
  Ctrl+P           pause
  Ctrl+Left/Right  previous / next song
  Alt+Left/Right   back / forward 5 seconds
  Alt+Up/Down      louder / quieter
  Ins, Del         add / delete rows
  Ctrl+Up/Down     move the row
  Ctrl+L           load a list
  Ctrl+S           save the list
  Ctrl+Z           options
A click or a drag on the song bar moves the song there; the mouse wheel over
the level meters sets the volume, as does the tray menu.

Settings live in )help" + settingsFile + R"help(
($XDG_CONFIG_HOME/Korvalen/Music player.conf, by default under ~/.config).
Desktop media controls reach it over D-Bus as org.mpris.MediaPlayer2.korvalen.
)help";
}

std::string VersionText() { return std::string(ProgramName) + " " KORVALEN_VERSION "\n"; }

std::optional<int> HandleInformationalOptions(int argc, const char* const* argv, std::FILE* out,
                                              const std::function<std::string()>& settingsFile) {
  // The names do not matter here, so they are not joined to a folder.
  const CommandLine line = ParseCommandLine(Arguments(argc, argv), {});
  std::string text;
  if (line.action == CommandLine::Action::Help)
    text = HelpText(settingsFile());
  else if (line.action == CommandLine::Action::Version)
    text = VersionText();
  else
    return std::nullopt;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return written && std::fflush(out) == 0 ? 0 : 1;
}

std::optional<CommandLine> LineToRun(int argc, const char* const* argv, const std::filesystem::path& workingFolder,
                                     std::FILE* err) {
  CommandLine line = ParseCommandLine(Arguments(argc, argv), workingFolder);
  if (line.action == CommandLine::Action::Error) {
    std::fprintf(err, "%s: %s\nTry '%s --help' for more information.\n", ProgramName, line.error.c_str(),
                 ProgramName);
    return std::nullopt;
  }
  return line;
}

}  // namespace app
