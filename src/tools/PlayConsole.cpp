#include "PlayConsole.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>

#include "Voice.h"

namespace PlayTool {
namespace {

volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void NoteSignal(int signal) { caughtSignal = signal; }

constexpr int BytesPerSecond = sndlib::OutputRate * sndlib::BytesPerFrame;
constexpr int LevelFull = 128;
constexpr int BarCells = 16;

void WriteOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// "L  97 [############    ]": a level of 0..128 as a number and a bar.
std::string LevelBar(char side, unsigned level) {
  if (level > LevelFull) level = LevelFull;
  const unsigned cells = (level * BarCells + LevelFull / 2) / LevelFull;
  char number[8];
  std::snprintf(number, sizeof number, "%3u", level);
  std::string bar = std::string(1, side) + ' ' + number + " [";
  bar.append(cells, '#');
  bar.append(BarCells - cells, ' ');
  bar += ']';
  return bar;
}

std::string Levels(std::uint32_t level) {
  return LevelBar('L', level & 0xFFFFu) + "  " + LevelBar('R', level >> 16);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait ends at once on the signal
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return caughtSignal; }

void RaiseAgain(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

Console::Console() {
  interactive_ = isatty(STDOUT_FILENO) == 1;
  if (!interactive_ || isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  // Keys arrive one at a time without echo; Ctrl-C still raises SIGINT.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  rawMode_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

Console::~Console() {
  clearStatus();
  if (rawMode_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

Key Console::waitForKey(std::chrono::milliseconds timeout) {
  if (!rawMode_) {
    timespec pause{time_t(timeout.count() / 1000), long(timeout.count() % 1000) * 1000000L};
    nanosleep(&pause, nullptr);  // a signal ends it early
    return Key::None;
  }
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, int(timeout.count())) <= 0) return Key::None;
  char keys[16];
  const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
  // The last command key of what was typed counts.
  Key key = Key::None;
  for (ssize_t i = 0; i < count; ++i) {
    switch (keys[i]) {
      case ' ': key = Key::PauseResume; break;
      case 'n': case 'N': key = Key::Next; break;
      case 'q': case 'Q': return Key::Quit;
      default: break;
    }
  }
  return key;
}

void Console::printLine(const std::string& text) {
  clearStatus();
  WriteOut(text + "\n");
}

void Console::showStatus(const std::string& text) {
  if (!interactive_) return;
  std::string line(1, '\r');
  line += text;
  // Blanks over whatever is left of a longer line before.
  if (statusWidth_ > text.size()) line.append(statusWidth_ - text.size(), ' ');
  statusWidth_ = text.size();
  WriteOut(line);
}

void Console::clearStatus() {
  if (statusWidth_ == 0) return;
  std::string blank(statusWidth_ + 2, ' ');
  blank.front() = blank.back() = '\r';
  WriteOut(blank);
  statusWidth_ = 0;
}

std::string StreamTime(std::uint64_t bytes) {
  const std::uint64_t seconds = bytes / BytesPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

std::string ModuleStatus(std::uint64_t position, std::uint32_t orders, std::uint32_t level, bool paused) {
  const unsigned order = unsigned(position & 0xFFFFu);
  const unsigned row = unsigned((position >> 16) & 0xFFFFu);
  char text[64];
  std::snprintf(text, sizeof text, "order %3u/%-3u row %3u   ", order + 1, unsigned(orders), row);
  return text + Levels(level) + (paused ? "  (paused)" : "");
}

std::string StreamStatus(std::uint64_t position, std::uint64_t length, std::uint32_t level, bool paused) {
  return StreamTime(position) + " of " + StreamTime(length) + "   " + Levels(level) + (paused ? "  (paused)" : "");
}

}  // namespace PlayTool
