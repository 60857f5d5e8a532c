// CPU time to render 60 s of a module, an MP3 and a WAV file into the output
// format (44100 Hz, 16-bit stereo):
//  - decoder: the bare decoder doing the same work (libopenmpt's
//    openmpt_module_read_interleaved_stereo at 44100 Hz with the layer's
//    settings; libmpg123 decoding to 16-bit stereo at 44100 Hz; libsndfile's
//    sf_readf_short), in blocks of 1024 frames;
//  - voice:   the layer's ModuleVoice / StreamVoice, rendered in blocks of
//    1024 frames, as the mixer pulls them;
//  - sndlib:  the whole SND_ path (load, play, wait for the end) with the
//    WAV-file writer as output, writing into /dev/null.
// The times are the process's CPU time, so the output thread of the SND_
// path counts. The goal: voice and sndlib take at most 1.15 x the decoder's
// CPU time; the ratios are printed after the table.
//
// Also the CPU share of korvalen-play playing a 20 s MP3 in real time on
// SDL's dummy driver (user + system time of the child / wall time); the
// goal: under 2% of one core.
//
// The media are made once in a temporary folder: the module in code (exactly
// 60 s: 500 rows of 0.12 s), a 60 s WAV, and MP3s that lame encodes from WAVs
// (the MP3 cases are skipped without lame).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <numbers>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "ModuleFixtures.h"
#include "ModuleVoice.h"
#include "MpegFixtures.h"
#include "OutputBackend.h"
#include "Sndlib.h"
#include "StreamVoice.h"

extern char** environ;

namespace {

constexpr int Rate = 44100;
constexpr std::size_t Seconds = 60;
constexpr std::size_t SongFrames = Seconds * Rate;
constexpr std::size_t BlockFrames = 1024;
constexpr int PlayerSeconds = 20;

// --- Media ---------------------------------------------------------------------

// 500 rows at the default speed 6 and 125 beats a minute (882 frames a tick,
// 5292 a row): 7 full patterns and one broken off after 52 rows. All four
// channels play the square sample, with new notes every few rows.
fixtures::ModLayout SixtySecondSong() {
  constexpr int EffectPatternBreak = 0xD;
  constexpr int Periods[] = {fixtures::PeriodC, fixtures::PeriodE, fixtures::PeriodG, 214, 254, 320, 381, 453};
  fixtures::ModLayout layout;
  layout.title = "sixty seconds";
  layout.orders = {0, 1, 0, 1, 0, 1, 0, 2};
  layout.squareBytes = 128;
  for (int pattern = 0; pattern < 3; ++pattern)
    for (int row = 0; row < 64; row += 2)
      for (int channel = 0; channel < 4; ++channel)
        if ((row / 2 + channel) % (channel + 1) == 0)
          layout.notes.push_back({pattern, row, channel, Periods[(row / 2 + channel * 3 + pattern) % 8], 1});
  layout.notes.push_back({2, 51, 3, 0, 0, EffectPatternBreak, 0});
  return layout;
}

// Two tones a side, changing every second, and a little noise, so that the
// MP3 encoder has something to do: 16-bit stereo samples.
std::vector<std::int16_t> MusicSamples(std::size_t frames) {
  std::vector<std::int16_t> samples;
  samples.reserve(frames * 2);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = double(i) / Rate;
    const double base = 110.0 * double(1 + (i / Rate) % 5);
    noise = noise * 1664525u + 1013904223u;
    const double n = double(int(noise >> 16) - 32768) / 32768.0;
    const double w = 2 * std::numbers::pi;
    const double left = 0.4 * std::sin(w * base * t) + 0.2 * std::sin(w * base * 3.01 * t) + 0.05 * n;
    const double right = 0.4 * std::sin(w * base * 1.5 * t) + 0.2 * std::sin(w * 880 * t) - 0.05 * n;
    samples.push_back(std::int16_t(std::lround(left * 32767)));
    samples.push_back(std::int16_t(std::lround(right * 32767)));
  }
  return samples;
}

std::string MusicWav(const fixtures::TempDir& dir, const std::string& name, std::size_t frames) {
  const std::string path = dir.file(name);
  fixtures::writeWav16(path, Rate, 2, MusicSamples(frames));
  return path;
}

struct Media {
  fixtures::TempDir dir;
  std::string module = dir.file("sixty.mod");
  std::string wav = MusicWav(dir, "sixty.wav", SongFrames);
  std::string mp3 = dir.file("sixty.mp3");
  std::string shortMp3 = dir.file("twenty.mp3");
  bool haveMp3 = fixtures::lameAvailable();

  Media() {
    fixtures::writeModule(module, fixtures::buildMod(SixtySecondSong()));
    if (!haveMp3) return;
    fixtures::encodeMp3(wav, Rate, mp3, "-b 192");
    fixtures::encodeMp3(MusicWav(dir, "twenty.wav", std::size_t(PlayerSeconds) * Rate), Rate, shortMp3, "-b 192");
  }
};

const Media& media() {
  static const Media m;
  return m;
}

enum class Medium { Module, Mp3, Wav };

const std::string& PathOf(Medium medium) {
  switch (medium) {
    case Medium::Module: return media().module;
    case Medium::Mp3: return media().mp3;
    case Medium::Wav: break;
  }
  return media().wav;
}

// --- The bare decoders ---------------------------------------------------------

struct ModuleDeleter {
  void operator()(openmpt_module* m) const { openmpt_module_destroy(m); }
};
struct Mpg123Deleter {
  void operator()(mpg123_handle* h) const {
    mpg123_close(h);
    mpg123_delete(h);
  }
};
struct SndfileDeleter {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

std::size_t DecodeModule(const std::string& path, std::vector<std::int16_t>& buffer) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  std::vector<char> bytes;
  char chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  std::unique_ptr<openmpt_module, ModuleDeleter> module(openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!module) return 0;
  // The settings the layer plays with. Dither off matters: libopenmpt's
  // default dither of 16-bit output costs about a quarter of the render time.
  openmpt_module_set_repeat_count(module.get(), 0);
  openmpt_module_select_subsong(module.get(), -1);
  openmpt_module_ctl_set_text(module.get(), "play.at_end", "stop");
  openmpt_module_ctl_set_integer(module.get(), "dither", 0);
  std::size_t total = 0;
  for (std::size_t n; total < SongFrames &&
                      (n = openmpt_module_read_interleaved_stereo(module.get(), Rate, BlockFrames, buffer.data())) > 0;)
    total += n;
  return total;
}

std::size_t DecodeMp3(const std::string& path, std::vector<std::int16_t>& buffer) {
  int error = 0;
  std::unique_ptr<mpg123_handle, Mpg123Deleter> handle(mpg123_new(nullptr, &error));
  if (!handle) return 0;
  mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(handle.get());
  mpg123_format(handle.get(), Rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK) return 0;
  std::size_t bytes = 0;
  for (;;) {
    std::size_t done = 0;
    const int result =
        mpg123_read(handle.get(), buffer.data(), buffer.size() * sizeof(std::int16_t), &done);
    bytes += done;
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
  }
  return bytes / 4;
}

std::size_t DecodeWav(const std::string& path, std::vector<std::int16_t>& buffer) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileDeleter> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return 0;
  std::size_t total = 0;
  for (sf_count_t n; (n = sf_readf_short(file.get(), buffer.data(), BlockFrames)) > 0;) total += std::size_t(n);
  return total;
}

std::size_t RenderVoice(sndlib::Voice& voice, std::vector<std::int16_t>& buffer) {
  std::size_t total = 0;
  for (std::size_t n; (n = voice.render(buffer.data(), BlockFrames)) > 0;) {
    total += n;
    if (n < BlockFrames) break;
  }
  return total;
}

// Plays the file through the SND_ operations and waits for its end; returns
// the stream's length in frames or the module's order count, 0 on failure.
std::uint64_t PlayThroughSndlib(Medium medium) {
  const std::string& path = PathOf(medium);
  const bool module = medium == Medium::Module;
  const SND_HANDLE handle =
      module ? SND_MusicLoad(false, path.c_str(), 0, 0, 1) : SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
  if (handle == 0) return 0;
  const std::uint64_t size = module ? SND_MusicGetLength(handle) : SND_StreamGetLength(handle) / 4;
  const int started = module ? SND_MusicPlay(handle) : SND_StreamPlay(handle, false, 0);
  const timespec pause{0, 1000000};
  while (started && SND_ChannelIsActive(handle)) nanosleep(&pause, nullptr);
  if (module)
    SND_MusicFree(handle);
  else
    SND_StreamFree(handle);
  return started ? size : 0;
}

enum class Path { Decoder, Voice, Sndlib };

void Render(benchmark::State& state, Medium medium, Path path) {
  if (medium == Medium::Mp3 && !media().haveMp3) {
    state.SkipWithError("lame is not installed: no MP3");
    return;
  }
  const std::string& file = PathOf(medium);
  std::vector<std::int16_t> buffer(BlockFrames * 2);
  if (path == Path::Sndlib && !SND_InitOutput(sndlib::MakeWavFileOutput("/dev/null"))) {
    state.SkipWithError("the WAV writer did not open /dev/null");
    return;
  }
  if (path == Path::Sndlib) SND_Start();

  for (auto _ : state) {
    std::uint64_t result = 0;
    switch (path) {
      case Path::Decoder:
        result = medium == Medium::Module ? DecodeModule(file, buffer)
                 : medium == Medium::Mp3  ? DecodeMp3(file, buffer)
                                          : DecodeWav(file, buffer);
        break;
      case Path::Voice:
        if (medium == Medium::Module) {
          if (auto voice = sndlib::ModuleVoice::open(file)) result = RenderVoice(*voice, buffer);
        } else if (auto voice = sndlib::StreamVoice::open(file)) {
          result = RenderVoice(*voice, buffer);
        }
        break;
      case Path::Sndlib:
        result = PlayThroughSndlib(medium);
        break;
    }
    benchmark::DoNotOptimize(result);
    // 60 s, give or take an MP3 frame; the SND_ path reports orders for
    // the module.
    const bool fits = path == Path::Sndlib && medium == Medium::Module
                          ? result == 8
                          : result + 1152 >= SongFrames && result <= SongFrames + 1152;
    if (!fits) {
      state.SkipWithError(("unexpected result " + std::to_string(result)).c_str());
      break;
    }
  }
  if (path == Path::Sndlib) SND_Free();
  state.counters["x_realtime"] =
      benchmark::Counter(double(Seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

#define RENDER_CASE(name, medium, path)                  \
  BENCHMARK_CAPTURE(Render, name, medium, path)          \
      ->Unit(benchmark::kMillisecond)                    \
      ->MeasureProcessCPUTime()

RENDER_CASE(module_decoder, Medium::Module, Path::Decoder);
RENDER_CASE(module_voice, Medium::Module, Path::Voice);
RENDER_CASE(module_sndlib, Medium::Module, Path::Sndlib);
RENDER_CASE(mp3_decoder, Medium::Mp3, Path::Decoder);
RENDER_CASE(mp3_voice, Medium::Mp3, Path::Voice);
RENDER_CASE(mp3_sndlib, Medium::Mp3, Path::Sndlib);
RENDER_CASE(wav_decoder, Medium::Wav, Path::Decoder);
RENDER_CASE(wav_voice, Medium::Wav, Path::Voice);
RENDER_CASE(wav_sndlib, Medium::Wav, Path::Sndlib);

// --- The console player in real time --------------------------------------------

// korvalen-play plays the 20 s MP3 on the dummy driver; the counters give its
// CPU time and its share of one core.
void PlayerCpuShare(benchmark::State& state) {
  if (!media().haveMp3) {
    state.SkipWithError("lame is not installed: no MP3");
    return;
  }
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0) env.emplace_back(*entry);
  env.emplace_back("SDL_AUDIODRIVER=dummy");
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string tool = KORVALEN_PLAY_TOOL;
  std::string file = media().shortMp3;
  char* argv[] = {tool.data(), file.data(), nullptr};

  double cpuSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      state.SkipWithError("cannot start korvalen-play");
      break;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("korvalen-play failed");
      break;
    }
    state.SetIterationTime(wall);
    wallSeconds += wall;
    cpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["cpu_share_%"] = wallSeconds > 0 ? 100 * cpuSeconds / wallSeconds : 0;
}

BENCHMARK(PlayerCpuShare)->Name("PlayerCpuShare/mp3_20s_dummy")->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

// --- Ratios ----------------------------------------------------------------------

// The console table, then each medium's voice and sndlib CPU time as a
// multiple of its bare decoder's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    // With repetitions the median counts, otherwise the single run.
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name)))
        cpu_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      if (median) medians_.insert(run.run_name.function_name);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    out << "\nCPU time as a multiple of the bare decoder's (goal: at most 1.15):\n";
    for (const char* medium : {"module", "mp3", "wav"}) {
      const auto decoder = cpu_.find(std::string("Render/") + medium + "_decoder");
      if (decoder == cpu_.end() || decoder->second <= 0) continue;
      for (const char* path : {"voice", "sndlib"}) {
        const auto other = cpu_.find(std::string("Render/") + medium + "_" + path);
        if (other == cpu_.end()) continue;
        char line[96];
        std::snprintf(line, sizeof line, "  %-7s %-7s %.3f\n", medium, path, other->second / decoder->second);
        out << line;
      }
    }
  }

 private:
  std::map<std::string, double> cpu_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
