// The FFmpeg decoder next to FFmpeg's own command-line decoding.
//
// CPU time to decode 60 s of an M4A (AAC, 192 kbit/s, stereo, 44100 Hz)
// into the output format:
//  - voice: StreamVoice (open, including the pass over the packets that
//    gives the exact length, and render to the end in blocks of 1024
//    frames);
//  - tool:  `ffmpeg -i song.m4a -f s16le -ac 2 -ar 44100 -` with its output
//    into /dev/null; the child's user + system time as wait4 reports it,
//    which includes its start-up.
// The goal: the voice takes at most 1.0 x the tool's time. The song is made
// once by ffmpeg from noise; without ffmpeg on PATH both rows are skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "EncodedFixtures.h"
#include "MpegFixtures.h"
#include "StreamVoice.h"

extern char** environ;

namespace {

constexpr std::size_t Seconds = 60;

struct Song {
  fixtures::TempDir dir;
  std::string path;
  std::string error;
};

const Song& song() {
  static Song* made = [] {
    auto* s = new Song;
    try {
      if (fixtures::findOnPath("ffmpeg").empty()) throw std::runtime_error("ffmpeg is not on PATH");
      s->path = s->dir.file("song.m4a");
      fixtures::encodeWithFfmpeg(s->dir, fixtures::noise(44100 * Seconds, 2, 1, 6000), 44100, 2,
                                 {"-c:a", "aac", "-b:a", "192k"}, s->path);
    } catch (const std::exception& e) {
      s->error = e.what();
    }
    return s;
  }();
  return *made;
}

void Voice(benchmark::State& state) {
  if (!song().error.empty()) return state.SkipWithError(song().error.c_str());
  std::vector<std::int16_t> block(2 * 1024);
  for (auto _ : state) {
    auto voice = sndlib::StreamVoice::open(song().path);
    if (!voice) return state.SkipWithError("the M4A did not open");
    std::uint64_t frames = 0;
    while (const std::size_t got = voice->render(block.data(), 1024)) frames += got;
    benchmark::DoNotOptimize(frames);
  }
}
BENCHMARK(Voice)->Name("m4a_voice")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The child's CPU time (manual time).
void Tool(benchmark::State& state) {
  if (!song().error.empty()) return state.SkipWithError(song().error.c_str());
  const std::string program = fixtures::findOnPath("ffmpeg");
  std::vector<std::string> args{program, "-nostdin", "-v", "quiet", "-i", song().path, "-f", "s16le", "-ac", "2",
                                "-ar", "44100", "-"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return state.SkipWithError("ffmpeg did not start");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return state.SkipWithError("ffmpeg failed");
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
  }
}
BENCHMARK(Tool)->Name("m4a_ffmpeg")->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
