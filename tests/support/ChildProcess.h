// Runs a program of the project as a child process, the way a user would:
// stdin from /dev/null, stdout and stderr caught, the exit code read back.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MpegFixtures.h"

extern char** environ;

namespace fixtures {

struct ToolRun {
  int exitCode = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string workDir;                  // empty: the test's own
  std::vector<std::string> environment;  // NAME=VALUE entries set or replaced
  // Called once the child runs, with its pid and the file that collects its
  // stdout (to wait for a line, or to send it a signal).
  std::function<void(pid_t, const std::string& stdoutPath)> whileRunning;
};

inline std::string ReadText(const std::string& path) {
  const Bytes bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

inline ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {}) {
  TempDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view current(*entry);
    bool replaced = false;
    for (const auto& set : options.environment)
      replaced |= current.substr(0, current.find('=') + 1) == std::string_view(set).substr(0, set.find('=') + 1);
    if (!replaced) env.emplace_back(current);
  }
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  ToolRun run;
  pid_t pid = 0;
  const int spawnError = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawnError != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawnError);
    return run;
  }
  if (options.whileRunning) options.whileRunning(pid, outPath);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

}  // namespace fixtures
