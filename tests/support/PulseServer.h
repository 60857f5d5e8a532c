// A PulseAudio server of the test's own: a null sink ("null", 44100 Hz) in
// a private runtime folder, so that it never meets the user's server or
// another test's; and a recorder of what that sink plays (its monitor).
// The environment of the process points at it while it runs.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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

// Starts `args` (found on PATH) with stdout into `out` ("" : /dev/null).
inline pid_t SpawnQuiet(const std::vector<std::string>& args, const std::string& out = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

class PulseServer {
 public:
  PulseServer() {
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
    pid_ = SpawnQuiet({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "-L",
                       "module-null-sink sink_name=null rate=44100", "-L", "module-native-protocol-unix"});
    for (int i = 0; pid_ > 0 && i < 100; ++i) {
      if (RunQuiet({"pactl", "info"}) == 0) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~PulseServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& folder() const { return folder_; }
  // What `pactl list sink-inputs` says.
  std::string sinkInputs() const {
    const std::string out = folder_ + "/sink-inputs.txt";
    RunQuiet({"pactl", "list", "sink-inputs"}, out);
    return ReadWhole(out);
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Records the null sink's monitor (16-bit stereo, 44100 Hz) into a file
// until stop().
class SinkRecorder {
 public:
  explicit SinkRecorder(const PulseServer& server) : path_(server.folder() + "/recording.raw") {
    pid_ = SpawnQuiet({"parec", "--latency-msec=10", "-d", "null.monitor", "--raw", "--format=s16le",
                       "--rate=44100", "--channels=2"},
                      path_);
  }
  ~SinkRecorder() { stop(); }
  bool running() const { return pid_ > 0; }
  // The frames recorded, interleaved.
  std::vector<std::int16_t> stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGINT);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    const std::string bytes = ReadWhole(path_);
    std::vector<std::int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

}  // namespace testsupport
