// Runs a call that has to come back at once (opening a named pipe, reading a
// device that never ends) in a child process, so that a call that hangs or
// reads without end fails its test instead of stopping the whole run.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace fixtures {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = false;
#endif
#else
inline constexpr bool Sanitized = false;
#endif

// Lets the calling process map at most 1 GiB more than it has mapped now, so
// that a read without end fails soon rather than taking the machine's memory.
// Not under the sanitizers: their shadow memory makes any such limit fail
// every allocation.
inline void LimitFurtherMemory() {
  if constexpr (Sanitized) return;
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  if (!(statm >> pages)) return;
  const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
  const struct rlimit bound = {limit, limit};
  ::setrlimit(RLIMIT_AS, &bound);
}

// The text `body` returns, run in a forked child; nothing when the child has
// not ended within `limit` (it is killed then) or ended without answering (an
// exception, a crash). `body` must not use the test's assertions: they would
// be lost with the child.
inline std::optional<std::string> OutcomeWithin(std::chrono::milliseconds limit,
                                                const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    LimitFurtherMemory();
    std::string answer;
    try {
      answer = body();
    } catch (...) {
      ::_exit(2);
    }
    const char* at = answer.data();
    std::size_t left = answer.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], at, left);
      if (n <= 0) ::_exit(3);
      at += n;
      left -= std::size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);

  // Answers are short, so the child never waits for the pipe to be read.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t ended = 0;
  for (;;) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended != 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
  ::close(fds[0]);
  if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

}  // namespace fixtures
