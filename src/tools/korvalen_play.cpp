// korvalen-play: plays modules, MP3 and WAV files and the modules of game
// music packages one after the other through the audio library layer, on the
// sound device or into a WAV file. Every failure becomes a message on stderr
// and the exit code.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ExtractFolder.h"
#include "FileIo.h"
#include "FormatLists.h"
#include "MusicPackage.h"
#include "Names.h"
#include "OutputBackend.h"
#include "PlayConsole.h"
#include "PlayOptions.h"
#include "Sndlib.h"
#include "SongOpener.h"

namespace {

using namespace PlayTool;
using playback::SongKind;
using playback::OpenedSong;
using Clock = std::chrono::steady_clock;

// The status line is redrawn ten times a second; otherwise the player
// sleeps until a key, a signal or the song's end wakes it.
constexpr auto StatusInterval = std::chrono::milliseconds(100);
// What the arrow keys step.
constexpr int SeekStepSeconds = 5;
constexpr auto NoTimeout = std::chrono::milliseconds(-1);

void PrintError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", ProgramName, message.c_str());
}

void PrintUsageError(const std::string& message) {
  PrintError(message);
  std::fprintf(stderr, "Usage: %s [--out FILE.wav] [--start SECONDS] FILE...\nTry '%s --help' for more information.\n", ProgramName,
               ProgramName);
}

// The layer tells of each song's end on a thread of its own: the main
// loop is woken to look.
void SongEnded(SND_HANDLE, void*) { WakeUp(); }

// One song opened through the layer; freed when it goes.
class Song {
 public:
  explicit Song(OpenedSong song) : song_(std::move(song)) {}
  ~Song() { playback::FreeSong(song_.handle, song_.kind); }
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  SND_HANDLE handle() const { return song_.handle; }
  bool play() const { return playback::StartSong(song_.handle, song_.kind) != 0; }

  // The title its tags give; the file name for a song without one.
  std::string name(const std::string& path) const {
    if (!song_.tags.title.empty()) return song_.tags.title;
    return std::string(playlist::NameOf(path));
  }

  std::string lengthText() const {
    if (song_.kind == SongKind::Module) {
      const std::uint32_t orders = SND_MusicGetLength(song_.handle);
      return std::to_string(orders) + (orders == 1 ? " order" : " orders");
    }
    return StreamTime(SND_StreamGetLength(song_.handle));
  }

  std::string status(bool paused) const {
    const std::uint64_t position = SND_ChannelGetPosition(song_.handle);
    const std::uint32_t level = SND_ChannelGetLevel(song_.handle);
    if (song_.kind == SongKind::Module) return ModuleStatus(position, SND_MusicGetLength(song_.handle), level, paused);
    return StreamStatus(position, SND_StreamGetLength(song_.handle), level, paused);
  }

 private:
  OpenedSong song_;
};

// Why a file of no known format cannot play: a name that is not there, or
// no file, is told as such; only a file's own format is "not a kind".
std::string UnknownFormatReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is no plain file";
  return "not a kind of file the player knows (" + formats::ExtensionList() + ")";
}

enum class SongEnd { Finished, Skipped, Quit };

// Waits for the song's end, drawing the status line and following the keys.
SongEnd PlayToEnd(const Song& song, Console& console) {
  bool paused = false;
  Clock::time_point nextStatus = Clock::now();
  SongEnd end = SongEnd::Finished;
  while (SND_ChannelIsActive(song.handle())) {
    if (StopSignal()) {
      end = SongEnd::Quit;
      break;
    }
    auto timeout = NoTimeout;
    if (console.interactive()) {
      if (Clock::now() >= nextStatus) {
        console.showStatus(song.status(paused));
        nextStatus += StatusInterval;
        if (nextStatus < Clock::now()) nextStatus = Clock::now() + StatusInterval;
      }
      timeout = std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(nextStatus - Clock::now()));
    }
    const Key key = console.wait(timeout);
    if (key == Key::PauseResume) {
      paused ? SND_Start() : SND_Pause();
      paused = !paused;
      nextStatus = Clock::now();
    } else if (key == Key::SeekBack || key == Key::SeekForward) {
      const auto heard = std::int64_t(SND_ChannelGetFramesHeard(song.handle()));
      const std::int64_t step = std::int64_t(SeekStepSeconds) * 44100 * (key == Key::SeekBack ? -1 : 1);
      SND_ChannelSeek(song.handle(), std::uint64_t(std::max<std::int64_t>(0, heard + step)));
      nextStatus = Clock::now();
    } else if (key == Key::Next || key == Key::Quit) {
      end = key == Key::Next ? SongEnd::Skipped : SongEnd::Quit;
      break;
    }
  }
  if (end != SongEnd::Finished) SND_ChannelStop(song.handle());
  if (paused) SND_Start();  // the next song starts unpaused
  console.clearStatus();
  return end;
}

struct FileOutcome {
  bool played = false;
  SongEnd end = SongEnd::Finished;
};

FileOutcome PlayFile(const std::string& path, const playback::ExtractFolder& folder, std::size_t number,
                     std::size_t count, double startSeconds, Console& console) {
  // The layer holds a module in memory and a stream's file open, so the
  // extracted file goes as soon as the song is open.
  std::optional<playback::ExtractedModule> file;
  try {
    file.emplace(path, playback::ExtractPackageModule(path, folder), folder);
  } catch (const playback::PackageError& error) {
    PrintError(path + ": cannot be played: " + error.what());
    return {};
  }
  playback::OpenOutcome opened = playback::OpenSong(path, file->File(), false);
  file->Remove();
  if (!opened.song) {
    if (opened.refusal == playback::OpenRefusal::UnknownFormat)
      PrintError(path + ": cannot be played: " + UnknownFormatReason(path));
    else
      PrintError(path + ": cannot be played: " + opened.reason);
    return {};
  }
  const Song song(std::move(*opened.song));
  const std::string length = song.lengthText();
  // Sought before it plays, the song is heard from there on.
  if (startSeconds > 0) SND_ChannelSeek(song.handle(), std::uint64_t(std::llround(startSeconds * 44100)));
  if (!song.play()) {
    PrintError(path + ": cannot be played: the sound layer did not start it");
    return {};
  }
  console.printLine("Playing " + std::to_string(number) + "/" + std::to_string(count) + ": " + song.name(path) +
                    " (" + length + ")");
  return {true, PlayToEnd(song, console)};
}

// Whether the file at `path` begins as a WAV file does ("RIFF", a size,
// "WAVE").
bool HoldsWav(const std::string& path) {
  const fileio::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  std::array<char, 12> start{};
  return file.isOpen() && fileio::ReadAllAt(file.get(), start.data(), start.size(), 0) == 0 &&
         std::string_view(start.data(), 4) == "RIFF" && std::string_view(start.data() + 8, 4) == "WAVE";
}

// Why the sound must not go into the file `out`, or nothing. It replaces a
// file only once complete, but a file that is to be played, or one that holds
// anything else than a WAV file (a song of the user's, mistyped as the
// output), would be lost all the same.
std::optional<std::string> OutputRefusal(const std::string& out, const std::vector<std::string>& files) {
  struct stat target {};
  if (::stat(out.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
      return "is one of the files to play; write the sound into another file";
  }
  if (target.st_size > 0 && !HoldsWav(out))
    return "holds something other than a WAV file and is left as it is; write the sound into another file";
  return std::nullopt;
}

// Opens the sound device or the WAV file; false after a message.
bool OpenOutput(const PlayOptions& options) {
  if (options.outFile) {
    if (const std::optional<std::string> refusal = OutputRefusal(*options.outFile, options.files)) {
      PrintError(*options.outFile + ": " + *refusal);
      return false;
    }
    if (SND_InitOutput(sndlib::MakeWavFileOutput(*options.outFile))) return true;
    PrintError(*options.outFile + ": cannot open the WAV file for writing");
    return false;
  }
  if (SND_Init(-1, 44100, 0, nullptr)) return true;
  PrintError(
      "no sound device could be opened. Write the sound into a WAV file with --out FILE.wav, or choose another "
      "SDL audio driver with the SDL_AUDIODRIVER environment variable (e.g. pipewire, pulseaudio, alsa).");
  return false;
}

int Run(int argc, char** argv) {
  ParseOutcome parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    PrintUsageError(parsed.error);
    return ExitUsage;
  }
  const PlayOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return ExitOk;
  }
  if (options.version) {
    std::printf("%s %s\n", ProgramName, KORVALEN_VERSION);
    return ExitOk;
  }

  InstallStopSignals();
  SND_SetEndCallback(SongEnded, nullptr);
  // Removed at every return and by the unwinding of an exception; before the
  // signal is raised again, by hand.
  playback::ExtractFolder extractFolder;
  int exitCode = ExitOk;
  {
    if (!OpenOutput(options)) {
      SND_Free();
      return ExitFailed;
    }
    SND_Start();
    Console console;
    for (std::size_t i = 0; i < options.files.size() && !StopSignal(); ++i) {
      const FileOutcome outcome = PlayFile(options.files[i], extractFolder, i + 1, options.files.size(),
                                                 i == 0 ? options.startSeconds : 0, console);
      if (!outcome.played) exitCode = ExitFailed;
      if (outcome.end == SongEnd::Quit) break;
      if (SND_OutputCheck() != SND_OK) break;  // the WAV file cannot be written: no use going on
    }
  }  // the terminal is itself again
  if (!SND_Free() && options.outFile) {
    PrintError(*options.outFile + ": cannot write the WAV file: " + SND_ErrorGetText());
    exitCode = ExitFailed;
  }
  if (StopSignal()) {
    extractFolder.Remove();
    RaiseAgain(StopSignal());
  }
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return ExitFailed;
  }
}
