// A sound server of the test's own (PulseAudio, or PipeWire speaking its
// protocol), in a private runtime folder so that it never meets the user's
// server or another test's, whose one sink writes what it plays into a
// pipe (module-pipe-sink, 44100 Hz 16-bit stereo, paced by the clock), and
// a recorder of that pipe. The pipe holds
// exactly what the sink played, silence included, from its start: a null
// sink's monitor does not, as it loses the start of each stream (the sink
// had rendered ahead by the monitor's latency and takes that back to mix
// the new stream in, but what the monitor sent on cannot be taken back).
// The environment of the process points at the server while it runs.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Starts `args` (found on PATH) with stdout into `out` ("" : /dev/null),
// written over or added to.
inline pid_t SpawnQuiet(const std::vector<std::string>& args, const std::string& out = "", bool append = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int RunQuiet(const std::vector<std::string>& args, const std::string& out = "") {
  const pid_t pid = SpawnQuiet(args, out);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The servers a desktop runs: PulseAudio itself, or PipeWire with its
// session manager and its PulseAudio server (pipewire-pulse, on a D-Bus
// session of the test's own), its clock forced to 44100 Hz so that
// nothing is resampled.
enum class ServerKind { PulseAudio, PipeWire };

inline const char* ServerName(ServerKind kind) { return kind == ServerKind::PulseAudio ? "PulseAudio" : "PipeWire"; }

class PulseServer {
 public:
  explicit PulseServer(ServerKind kind = ServerKind::PulseAudio) : kind_(kind) {
    char pattern[] = "/tmp/korvalen-pulse-XXXXXX";
    folder_ = ::mkdtemp(pattern) ? pattern : "";
    if (folder_.empty()) return;
    const std::string runtime = folder_ + "/runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("HOME", (folder_ + "/home").c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    setenv("PULSE_SINK", "pipe", 1);
    if (::mkfifo(fifo().c_str(), 0600) != 0) return;
    if (kind_ == ServerKind::PipeWire) {
      const std::string bus = "unix:path=" + runtime + "/bus";
      bus_ = SpawnQuiet({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
      setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    }
    // PipeWire's three processes, on a busy machine, now and then do not
    // come up together: started once more.
    if (!start() && kind_ == ServerKind::PipeWire) {
      stop(SIGTERM);
      start();
    }
  }
  ~PulseServer() {
    stop(SIGTERM);
    if (bus_ > 0) {
      ::kill(bus_, SIGTERM);
      ::waitpid(bus_, nullptr, 0);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server (again), on the same socket: what its sink plays is
  // added to sink.raw. True once it answers.
  bool start() {
    ready_ = false;
    const std::string pipeSink = "module-pipe-sink sink_name=pipe file=" + fifo() + " format=s16le rate=44100 channels=2";
    if (kind_ == ServerKind::PulseAudio) {
      // Everything the sink plays goes into sink.raw, as it plays.
      reader_ = SpawnQuiet({"cat", fifo()}, sinkFile(), true);
      pids_.push_back(SpawnQuiet({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L",
                                  pipeSink + " use_system_clock_for_timing=yes", "-L",
                                  "module-native-protocol-unix"}));
      ready_ = waitForServer();
      return ready_;
    }
    pids_.push_back(SpawnQuiet({"pipewire"}));
    pids_.push_back(SpawnQuiet({"wireplumber"}));
    pids_.push_back(SpawnQuiet({"pipewire-pulse"}));
    if (!waitForServer()) {
      std::fprintf(stderr, "pipewire-pulse did not answer\n");
      return false;
    }
    // PipeWire's pipe sink writes as fast as the pipe is read, ahead of the
    // clock: its null sink keeps time, and its monitor, recorded from the
    // start, holds exactly what it played (PipeWire takes nothing back).
    ready_ = RunQuiet({"pactl", "load-module", "module-null-sink", "sink_name=pipe", "format=s16le", "rate=44100",
                       "channels=2"}) == 0 &&
             RunQuiet({"pw-metadata", "-n", "settings", "0", "clock.force-rate", "44100"}) == 0;
    // The session manager makes the new sink the default in its own time,
    // which may be long on a busy machine: streams are sent to it by name
    // meanwhile (PULSE_SINK), once it is there.
    bool isDefault = false;
    for (int i = 0; ready_ && !isDefault && i < 50; ++i) {
      isDefault = RunQuiet({"pactl", "set-default-sink", "pipe"}) == 0 && defaultSinkIsThePipe();
      if (!isDefault) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (ready_ && !isDefault) ready_ = sinkIsThere();
    if (!ready_) std::fprintf(stderr, "PipeWire's null sink is not there\n");
    // A first stream made and gone, so that the session manager is done
    // with its start when the test's own stream comes.
    if (ready_)
      RunQuiet({"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "/dev/null"});
    if (ready_)
      reader_ = SpawnQuiet({"parec", "-d", "pipe.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                            "--latency-msec=20"},
                           sinkFile(), true);
    // Recording before it returns.
    std::error_code error;
    for (int i = 0; ready_ && i < 100 && std::filesystem::file_size(sinkFile(), error) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ready_;
  }
  // Ends the server by `signal` (SIGKILL: as it crashes) and waits for it;
  // the recorder of its sink ends with it.
  void stop(int signal) {
    // The monitor's recorder first, while its server is there to hand on
    // what it still holds.
    if (kind_ == ServerKind::PipeWire && reader_ > 0) {
      ::kill(reader_, SIGTERM);
      ::waitpid(reader_, nullptr, 0);
      reader_ = -1;
    }
    for (auto pid = pids_.rbegin(); pid != pids_.rend(); ++pid) {
      if (*pid <= 0) continue;
      ::kill(*pid, signal);
      ::waitpid(*pid, nullptr, 0);
    }
    pids_.clear();
    if (reader_ > 0) {
      // It ends by itself once it has read what the pipe still holds.
      bool ended = false;
      for (int i = 0; i < 200 && !(ended = ::waitpid(reader_, nullptr, WNOHANG) == reader_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!ended) {
        ::kill(reader_, SIGTERM);
        ::waitpid(reader_, nullptr, 0);
      }
      reader_ = -1;
    }
    ready_ = false;
  }

  ServerKind kind() const { return kind_; }
  bool ready() const { return ready_; }
  const std::string& folder() const { return folder_; }
  // Where all the sink played so far is, as raw frames.
  std::string sinkFile() const { return folder_ + "/sink.raw"; }
  // What `pactl list sink-inputs` says.
  std::string sinkInputs() const {
    const std::string out = folder_ + "/sink-inputs.txt";
    RunQuiet({"pactl", "list", "sink-inputs"}, out);
    return ReadWhole(out);
  }

 private:
  std::string fifo() const { return folder_ + "/sink.fifo"; }

  bool waitForServer() const {
    for (int i = 0; i < 100; ++i) {
      if (RunQuiet({"pactl", "info"}) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool sinkIsThere() const {
    const std::string out = folder_ + "/sinks.txt";
    return RunQuiet({"pactl", "list", "short", "sinks"}, out) == 0 && ReadWhole(out).find("\tpipe\t") != std::string::npos;
  }
  bool defaultSinkIsThePipe() const {
    const std::string out = folder_ + "/default-sink.txt";
    return RunQuiet({"pactl", "get-default-sink"}, out) == 0 && ReadWhole(out).rfind("pipe", 0) == 0;
  }

  ServerKind kind_;
  std::string folder_;
  std::vector<pid_t> pids_;
  pid_t reader_ = -1;
  pid_t bus_ = -1;
  bool ready_ = false;
};

// What the sink plays (16-bit stereo, 44100 Hz) from now until stop().
class SinkRecorder {
 public:
  explicit SinkRecorder(const PulseServer& server) : path_(server.sinkFile()) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path_, error);
    from_ = error ? 0 : std::size_t(size) / 4 * 4;
    running_ = !error;
  }
  bool running() const { return running_; }
  // The frames recorded, interleaved.
  std::vector<std::int16_t> stop() {
    running_ = false;
    const std::string bytes = ReadWhole(path_);
    const std::size_t size = bytes.size() > from_ ? (bytes.size() - from_) / 4 * 4 : 0;
    std::vector<std::int16_t> samples(size / 2);
    if (size) std::memcpy(samples.data(), bytes.data() + from_, size);
    return samples;
  }

 private:
  std::string path_;
  std::size_t from_ = 0;
  bool running_ = false;
};

}  // namespace testsupport
