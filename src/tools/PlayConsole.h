// The console side of korvalen-play: the terminal in raw mode for single-key
// commands, the stop signals, and the text of the status line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <termios.h>

namespace PlayTool {

// SIGINT and SIGTERM only note the signal (and wake the player, see
// WakeUp), so that the player can stop the sound, finish a WAV file and
// restore the terminal before it goes.
void InstallStopSignals();
// Ends a Console::wait early: safe from any thread and from a signal
// handler (the sound layer calls it when a song ends).
void WakeUp();
// The stop signal caught so far, 0 when none.
int StopSignal();
// Ends the process by `signal` with its default action, as if it had never
// been caught.
[[noreturn]] void RaiseAgain(int signal);

enum class Key { None, PauseResume, SeekBack, SeekForward, Next, Quit };

// Standard input and output as the player uses them. The status line is shown
// when standard output is a terminal; keys are read when standard input is
// one too, with the terminal in raw mode (no echo, no line buffering) until
// this object is destroyed.
class Console {
 public:
  Console();
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  bool interactive() const { return interactive_; }

  // Waits up to `timeout` (forever when negative) for a key; returns early,
  // with Key::None, on a signal or a WakeUp.
  Key wait(std::chrono::milliseconds timeout);

  // Writes a line of stdout (after clearing the status line).
  void printLine(const std::string& text);
  // Replaces the status line by `text`.
  void showStatus(const std::string& text);
  // Removes the status line, so that the next output starts on a clean line.
  void clearStatus();

 private:
  bool interactive_ = false;
  bool rawMode_ = false;
  termios saved_{};
  std::size_t statusWidth_ = 0;  // characters of the status line shown, 0 none
};

// "mm:ss" of a byte count of the output format (176400 bytes a second).
std::string StreamTime(std::uint64_t bytes);

// The status line of a module: `position` is the order in the low 16 bits and
// the row in the high 16 bits; `level` the left peak in the low 16 bits and
// the right one in the high 16 bits, each 0..128.
std::string ModuleStatus(std::uint64_t position, std::uint32_t orders, std::uint32_t level, bool paused);
// The status line of a stream: `position` and `length` in bytes.
std::string StreamStatus(std::uint64_t position, std::uint64_t length, std::uint32_t level, bool paused);

}  // namespace PlayTool
