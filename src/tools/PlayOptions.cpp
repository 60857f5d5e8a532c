#include "PlayOptions.h"

#include <locale>
#include <sstream>

#include "FormatLists.h"

namespace PlayTool {

namespace {

// A number of seconds, 0 or more, as digits with an optional fraction.
bool ParseSeconds(const std::string& text, double& seconds) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text == ".")
    return false;
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  return static_cast<bool>(in >> seconds) && in.peek() == std::char_traits<char>::eof();
}

}  // namespace

ParseOutcome ParseArguments(const std::vector<std::string>& args) {
  PlayOptions options;
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.push_back(arg);
    } else if (arg == "--") {
      endOfOptions = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--out") {
      if (i + 1 == args.size()) return {std::nullopt, arg + " needs a file name"};
      options.outFile = args[++i];
    } else if (arg.rfind("--out=", 0) == 0) {
      options.outFile = arg.substr(6);
    } else if (arg == "--start" || arg.rfind("--start=", 0) == 0) {
      std::string value;
      if (arg == "--start") {
        if (i + 1 == args.size()) return {std::nullopt, arg + " needs a number of seconds"};
        value = args[++i];
      } else {
        value = arg.substr(8);
      }
      if (!ParseSeconds(value, options.startSeconds))
        return {std::nullopt, "--start needs a number of seconds, not '" + value + "'"};
    } else {
      return {std::nullopt, "unknown option '" + arg + "'"};
    }
  }
  if (options.help || options.version) return {std::move(options), {}};
  if (options.outFile && options.outFile->empty()) return {std::nullopt, "--out needs a file name"};
  if (options.files.empty()) return {std::nullopt, "no file to play"};
  return {std::move(options), {}};
}

const std::string& HelpText() {
  static const std::string text = R"help(Usage: korvalen-play [OPTION]... FILE...
Play each FILE in turn, on the sound device or into a WAV file.

Options:
  --out FILE.wav   write the sound into FILE.wav (44100 Hz, 16-bit stereo) as
                   fast as it renders, without any sound device: each song
                   whole, the songs one straight after the other. A file
                   there is replaced only at the end, once complete, and not
                   at all when nothing plays; one of the FILEs, or a file
                   that is not a WAV file, is never written over
  --start SECONDS  start the first file that far in (a number such as 90 or
                   12.5; a module starts where its library lands nearest)
  -h, --help       show this text and exit
      --version    show the version and exit
  --               end of options: every argument after it is a file
The options also take their value as --out=FILE.wav and --start=SECONDS.

Files are told apart by their extension, in any letter case, and a name
without a known one by its content. Tracker modules play once from the start
through all their subsongs; the other formats are streams, converted to
44100 Hz 16-bit stereo (gapless where the format tells the encoder's delay
and padding); game music packages have their embedded module copied into a
private temporary folder ($TMPDIR, else /tmp), played like the others and
deleted again. Any other file, or one that does not open, is named on stderr
with the reason and skipped. The formats and their extensions:
)help" + formats::FormatsHelpText() + R"help(
On a terminal the tool shows each song's name (the title its tags or the
module give, otherwise the file name) and a status line, ten times a second:
the position (order of all orders, counted from 1, and row, counted from 0,
for a module; minutes and seconds played of the length for a stream) and the
peak level of the left (L) and right (R) side. Keys:
  space  pause or resume
  Left   back 5 seconds (to the start at the least)
  Right  forward 5 seconds (past the end: the next file)
  n      next file
  q      quit
Elsewhere (output into a pipe or a file) it prints only one line per song:
"Playing N/M: NAME (LENGTH)", the length in orders or as mm:ss. An interrupt
(Ctrl-C) or SIGTERM stops the sound, completes the WAV file and gives the
terminal back as it was.

The sound goes to the desktop's PulseAudio (or PipeWire) server when one
answers, and otherwise to SDL's default device (SDL picks the driver, ALSA
say, or takes the one named in the SDL_AUDIODRIVER environment variable,
which also chooses SDL over the server). KORVALEN_OUTPUT=pulse or =sdl
forces either. When no device opens, use --out or another SDL_AUDIODRIVER.

Exit status: 0 when every file played, 1 when a file could not be played or
the output could not be opened or written (a full disk), 2 on a usage error.
)help";
  return text;
}

}  // namespace PlayTool
