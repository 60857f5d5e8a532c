// Throughput of TMPEGAudio's analysis in bytes per second (hot cache):
//  - on 64 MiB without any frame, the worst case, where the search slides
//    over the whole file: all zero bytes, and pseudo-random bytes in which no
//    0xFF is followed by a byte of 0xE0 or more, so no frame sync exists;
//  - on a 5 MB constant-bit-rate file (the search stops at its first frames);
//  - next to a bare loop that read()s the 64 MiB file in 64 KiB blocks.
// The goal: the worst case runs at no less than half the bare loop's rate.
// Rates are taken from wall-clock time, as a user waits for it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MPEGAudio.h"
#include "MpegFixtures.h"

namespace {

constexpr std::size_t NoFrameSize = std::size_t(64) << 20;
constexpr int CbrFrames = 12000;  // 417 bytes each: 5,004,000 bytes

fixtures::Bytes noiseWithoutSync(std::size_t size) {
  fixtures::Bytes out(size);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint8_t previous = 0;
  for (auto& byte : out) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::uint8_t b = std::uint8_t(state >> 56);
    if (previous == 0xFF && b >= 0xE0) b = std::uint8_t(b - 0xE0);
    byte = previous = b;
  }
  return out;
}

// The files, made once in a temporary folder and removed at exit.
struct Files {
  fixtures::TempDir dir;
  std::string zeros = dir.write("no-frame-zeros", fixtures::Bytes(NoFrameSize, 0));
  std::string noise = dir.write("no-frame-noise", noiseWithoutSync(NoFrameSize));
  std::string cbr = dir.write("cbr-128k.mp3", fixtures::frames(fixtures::Mpeg1Layer3(), 417, CbrFrames));
};

const Files& files() {
  static const Files f;
  return f;
}

enum class Input { Zeros, Noise, Cbr };

const std::string& pathOf(Input input) {
  switch (input) {
    case Input::Zeros: return files().zeros;
    case Input::Noise: return files().noise;
    case Input::Cbr: break;
  }
  return files().cbr;
}

std::int64_t sizeOf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  off_t size = lseek(fd, 0, SEEK_END);
  close(fd);
  return size;
}

void Analysis(benchmark::State& state, Input input, bool withPump) {
  const std::string& path = pathOf(input);
  const bool expectValid = input == Input::Cbr;
  std::int64_t pumps = 0;
  MpegUnit::SetPumpMessages(withPump ? std::function<void()>([&pumps] { ++pumps; }) : std::function<void()>());
  const std::int64_t size = sizeOf(path);
  for (auto _ : state) {
    MpegUnit::TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.AutoLoad = false;
    audio.SetFileName(path);
    std::int32_t code = audio.Load();
    benchmark::DoNotOptimize(code);
    if (audio.IsValid() != expectValid || audio.Length != size) {
      state.SkipWithError("the analysis gave an unexpected result");
      break;
    }
  }
  MpegUnit::SetPumpMessages({});
  state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
  if (withPump) state.counters["pumps"] = benchmark::Counter(double(pumps), benchmark::Counter::kAvgIterations);
}

void BareReadLoop(benchmark::State& state, Input input) {
  const std::string& path = pathOf(input);
  std::vector<char> block(64 * 1024);
  const std::int64_t size = sizeOf(path);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t total = 0;
    for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;) total += n;
    close(fd);
    benchmark::DoNotOptimize(total);
    if (total != size) {
      state.SkipWithError("short read");
      break;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}

BENCHMARK_CAPTURE(BareReadLoop, no_frame_64MiB, Input::Zeros)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Analysis, no_frame_64MiB_zeros, Input::Zeros, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Analysis, no_frame_64MiB_noise, Input::Noise, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Analysis, no_frame_64MiB_noise_with_pump, Input::Noise, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Analysis, cbr_5MB, Input::Cbr, false)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
