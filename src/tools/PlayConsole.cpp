#include "PlayConsole.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "Voice.h"

namespace PlayTool {
namespace {

volatile std::sig_atomic_t caughtSignal = 0;

// The self-pipe that ends a wait: a byte written into it wakes poll().
int wakePipe[2] = {-1, -1};

extern "C" void NoteSignal(int signal) {
  caughtSignal = signal;
  WakeUp();
}

// Reads whatever wake-ups have piled up.
void DrainWakeUps() {
  char bytes[64];
  while (wakePipe[0] >= 0 && read(wakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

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

void WakeUp() {
  const int saved = errno;  // also called from a signal handler
  if (wakePipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(wakePipe[1], &byte, 1);  // a full pipe is awake already
  }
  errno = saved;
}

void InstallStopSignals() {
  if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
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

Key Console::wait(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const nfds_t watched = rawMode_ ? 2 : 1;
  int milliseconds = timeout.count() < 0 ? -1 : int(timeout.count());
  // Without the pipe nothing but a key or a signal would end the wait: look
  // again ten times a second.
  if (wakePipe[0] < 0 && (milliseconds < 0 || milliseconds > 100)) milliseconds = 100;
  const int ready = poll(fds, watched, milliseconds);  // a signal ends it early, also before it begins
  if (ready <= 0) return Key::None;
  if (fds[0].revents != 0) DrainWakeUps();
  if (watched < 2 || (fds[1].revents & POLLIN) == 0) return Key::None;
  char keys[16];
  const ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
  // The last command key of what was typed counts.
  Key key = Key::None;
  for (ssize_t i = 0; i < count; ++i) {
    // The arrow keys come as escape sequences: ESC [ C and ESC [ D (ESC O C
    // and ESC O D in a terminal's application mode).
    if (keys[i] == '\x1b' && i + 2 < count && (keys[i + 1] == '[' || keys[i + 1] == 'O')) {
      if (keys[i + 2] == 'C') key = Key::SeekForward;
      if (keys[i + 2] == 'D') key = Key::SeekBack;
      i += 2;
      continue;
    }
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
