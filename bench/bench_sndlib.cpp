// The audio layer next to the bare decoders and the reference command-line
// decoders, how soon it reports a song's end, and the console player's CPU
// share.
//
// CPU time to render 60 s of a module, an MP3, a WAV, a FLAC and an Opus file
// into the output format (44100 Hz, 16-bit stereo):
//  - decoder: the bare decoder doing the same work (libopenmpt's
//    openmpt_module_read_interleaved_stereo at 44100 Hz with the layer's
//    settings; libmpg123 decoding to 16-bit stereo at 44100 Hz; libsndfile's
//    sf_readf_short, for Opus at its own 48000 Hz), in blocks of 1024 frames;
//  - voice:   the layer's ModuleVoice / StreamVoice, rendered in blocks of
//    1024 frames, as the mixer pulls them;
//  - sndlib:  the whole SND_ path (load, play, wait for the end callback)
//    with the WAV-file writer as output, writing into /dev/null. The frames
//    the writer is handed are counted on their way to it; they must add up
//    to the songs' exact lengths;
//  - tool:    the reference command-line decoder on the same file, its output
//    discarded: openmpt123 rendering the module (16-bit, 44100 Hz, dither
//    off, stopping at the song's end as the layer does), mpg123 -w decoding
//    the MP3, sox converting the WAV into another WAV, flac -d and opusdec
//    (at 48000 Hz, as libsndfile decodes it) writing raw samples. The time is the
//    child's user + system time as wait4 reports it. It includes the
//    child's own start-up (exec, dynamic loading, option parsing), which the
//    rows measured in this process do not pay. A tool that is not installed
//    skips its row.
// The times of the first three are the process's CPU time, so the decoder
// and output threads of the SND_ path count; their `switches` counter gives
// the process's context switches per song, which on the SND_ path are mostly
// the two threads sleeping and being woken. The goal: voice and sndlib take
// at most 1.15 x the decoder's CPU time. After the table a summary lists
// each medium's times, these ratios, and the sndlib time as a multiple of
// the tool's.
//
// The end event: a 300 ms WAV plays through the SND_ operations into an
// output that this thread renders itself, in blocks of 1024 frames as SDL
// asks for them: paced like a device (the decoder thread sleeps between
// blocks) and back to back like the WAV writer. The clock starts when the
// render that took the song's last frame returns and stops at the time the
// end callback notes on the layer's thread. It can be below zero: that
// render wakes the decoder thread, which may report the end while the render
// is still returning. The goal: under one output block (1024 frames,
// 23.2 ms).
//
// Also the CPU share of korvalen-play playing a 20 s MP3 in real time on
// SDL's dummy driver (user + system time of the child / wall time); the
// goal: under 2% of one core.
//
// The media are made once in a temporary folder: the module in code (exactly
// 60 s: 500 rows of 0.12 s), the WAVs, MP3s that lame encodes from WAVs
// (the MP3 cases are skipped without lame), and the FLAC and Opus files that
// flac and opusenc encode from the 60 s WAV.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "ManualOutput.h"
#include "ModuleFixtures.h"
#include "ModuleVoice.h"
#include "MpegFixtures.h"
#include "OutputBackend.h"
#include "Sndlib.h"
#include "SongEnds.h"
#include "StreamVoice.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int Rate = 44100;
constexpr std::size_t Seconds = 60;
constexpr std::size_t SongFrames = Seconds * Rate;
constexpr std::size_t BlockFrames = 1024;
constexpr std::size_t Mp3FrameSamples = 1152;
constexpr int PlayerSeconds = 20;
// The end event's song: 300 ms, which is no whole number of output blocks,
// so the render that takes its last frame returns less than a block.
constexpr std::size_t ShortSongFrames = Rate * 3 / 10;
constexpr double OutputBlockMicroseconds = 1e6 * double(BlockFrames) / Rate;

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

std::string FindProgram(const std::string& name);
// Runs an encoder found on PATH; false when it is missing or failed.
bool Encode(std::vector<std::string> args);

struct Media {
  fixtures::TempDir dir;
  std::string module = dir.file("sixty.mod");
  std::string wav = MusicWav(dir, "sixty.wav", SongFrames);
  std::string shortWav = MusicWav(dir, "short.wav", ShortSongFrames);
  std::string mp3 = dir.file("sixty.mp3");
  std::string shortMp3 = dir.file("twenty.mp3");
  bool haveMp3 = fixtures::lameAvailable();
  std::string flac = dir.file("sixty.flac");
  std::string opus = dir.file("sixty.opus");
  bool haveFlac = false;
  bool haveOpus = false;

  Media() {
    fixtures::writeModule(module, fixtures::buildMod(SixtySecondSong()));
    haveFlac = Encode({"flac", "--silent", "-f", "-o", flac, wav});
    haveOpus = Encode({"opusenc", "--quiet", wav, opus});
    if (!haveMp3) return;
    fixtures::encodeMp3(wav, Rate, mp3, "-b 192");
    fixtures::encodeMp3(MusicWav(dir, "twenty.wav", std::size_t(PlayerSeconds) * Rate), Rate, shortMp3, "-b 192");
  }
};

const Media& media() {
  static const Media m;
  return m;
}

enum class Medium { Module, Mp3, Wav, Flac, Opus };

const std::string& PathOf(Medium medium) {
  switch (medium) {
    case Medium::Module: return media().module;
    case Medium::Mp3: return media().mp3;
    case Medium::Flac: return media().flac;
    case Medium::Opus: return media().opus;
    case Medium::Wav: break;
  }
  return media().wav;
}

// 60 s, give or take an MP3 frame.
bool SixtySeconds(std::uint64_t frames) {
  return frames + Mp3FrameSamples >= SongFrames && frames <= SongFrames + Mp3FrameSamples;
}

// --- Child processes -------------------------------------------------------------

// The program's path from PATH; empty when it is not installed.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

struct ChildUsage {
  bool succeeded = false;  // started and exited with 0
  double cpuSeconds = 0;   // user + system time of the child
  double wallSeconds = 0;
};

// Runs the program with stdin and stderr on /dev/null and stdout into
// `stdoutPath`; waits for it and reads its resource use from wait4.
ChildUsage RunChild(const std::vector<std::string>& args, const std::string& stdoutPath, char* const* envp = environ) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildUsage usage;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return usage;
  int status = 0;
  rusage resources{};
  while (wait4(pid, &status, 0, &resources) < 0 && errno == EINTR) {
  }
  usage.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  usage.cpuSeconds = double(resources.ru_utime.tv_sec + resources.ru_stime.tv_sec) +
                     double(resources.ru_utime.tv_usec + resources.ru_stime.tv_usec) / 1e6;
  usage.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return usage;
}

bool Encode(std::vector<std::string> args) {
  args[0] = FindProgram(args[0]);
  return !args[0].empty() && RunChild(args, "/dev/null").succeeded;
}

// The medium's file is there (its encoder was installed); otherwise the
// reason why not.
const char* MissingMedium(Medium medium) {
  if (medium == Medium::Mp3 && !media().haveMp3) return "lame is not installed: no MP3";
  if (medium == Medium::Flac && !media().haveFlac) return "flac is not installed: no FLAC";
  if (medium == Medium::Opus && !media().haveOpus) return "opusenc is not installed: no Opus";
  return nullptr;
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
  // Counted at 44100 Hz, as the other rows count.
  return std::size_t(std::uint64_t(total) * Rate / std::uint64_t(info.samplerate));
}

std::size_t RenderVoice(sndlib::Voice& voice, std::vector<std::int16_t>& buffer) {
  std::size_t total = 0;
  for (std::size_t n; (n = voice.render(buffer.data(), BlockFrames)) > 0;) {
    total += n;
    if (n < BlockFrames) break;
  }
  return total;
}

// --- The SND_ path -----------------------------------------------------------------

// An output that hands everything on to another one and counts the frames
// carrying sound that the layer renders for it: for the WAV writer, exactly
// the frames it appends to the file. The count is final once the layer has
// closed the output (SND_Free).
class CountingOutput final : public sndlib::OutputBackend {
 public:
  CountingOutput(std::unique_ptr<sndlib::OutputBackend> inner, std::atomic<std::uint64_t>& frames)
      : inner_(std::move(inner)), frames_(frames) {}

  bool open(sndlib::RenderFunction render) override {
    return inner_->open([this, render = std::move(render)](std::int16_t* out, std::size_t frames) {
      const std::size_t sound = render(out, frames);
      frames_.fetch_add(sound, std::memory_order_relaxed);
      return sound;
    });
  }
  void pause() override { inner_->pause(); }
  bool resume() override { return inner_->resume(); }
  void close() override { inner_->close(); }
  bool wake() override { return inner_->wake(); }
  int error() const override { return inner_->error(); }

 private:
  std::unique_ptr<sndlib::OutputBackend> inner_;
  std::atomic<std::uint64_t>& frames_;
};

// Plays the file through the SND_ operations and sleeps until its end
// callback; returns the song's length in frames (the stream's as the layer
// states it, the module's as it was made), 0 on failure.
std::uint64_t PlayThroughSndlib(Medium medium, fixtures::SongEnds& ends) {
  const std::string& path = PathOf(medium);
  const bool module = medium == Medium::Module;
  const SND_HANDLE handle =
      module ? SND_MusicLoad(false, path.c_str(), 0, 0, 1) : SND_StreamCreateFile(false, path.c_str(), 0, 0, 0);
  if (handle == 0) return 0;
  const std::uint64_t frames = module ? SongFrames : SND_StreamGetLength(handle) / sndlib::BytesPerFrame;
  const int started = module ? SND_MusicPlay(handle) : SND_StreamPlay(handle, false, 0);
  // Rendering 60 s takes well under a second; a song that has not ended
  // after this long never will.
  const bool ended = started && ends.waitFor(handle, 60s).has_value();
  if (module)
    SND_MusicFree(handle);
  else
    SND_StreamFree(handle);
  return ended ? frames : 0;
}

enum class Path { Decoder, Voice, Sndlib };

// The context switches of all the process's threads so far: on the SND_ path
// each time the decoder thread or the output thread sleeps and is woken, or
// is put aside for another thread.
long ContextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

void Render(benchmark::State& state, Medium medium, Path path) {
  if (const char* missing = MissingMedium(medium)) {
    state.SkipWithError(missing);
    return;
  }
  const std::string& file = PathOf(medium);
  std::vector<std::int16_t> buffer(BlockFrames * 2);
  std::atomic<std::uint64_t> written{0};
  std::optional<fixtures::SongEnds> ends;
  if (path == Path::Sndlib) {
    ends.emplace();
    if (!SND_InitOutput(std::make_unique<CountingOutput>(sndlib::MakeWavFileOutput("/dev/null"), written))) {
      state.SkipWithError("the WAV writer did not open /dev/null");
      return;
    }
    SND_Start();
  }

  std::uint64_t expected = 0;
  const long switchesBefore = ContextSwitches();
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
        result = PlayThroughSndlib(medium, *ends);
        break;
    }
    benchmark::DoNotOptimize(result);
    expected += result;
    if (!SixtySeconds(result)) {
      state.SkipWithError(("unexpected result " + std::to_string(result)).c_str());
      break;
    }
  }
  if (path == Path::Sndlib) {
    const bool freed = SND_Free() != 0;
    ends.reset();
    const std::uint64_t frames = written.load();
    if (!freed) {
      state.SkipWithError((std::string("the WAV writer failed: ") + SND_ErrorGetText()).c_str());
    } else if (!state.error_occurred() && frames != expected) {
      state.SkipWithError(("the WAV writer was handed " + std::to_string(frames) + " frames; the songs hold " +
                           std::to_string(expected))
                              .c_str());
    }
  }
  state.counters["x_realtime"] =
      benchmark::Counter(double(Seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["switches"] =
      benchmark::Counter(double(ContextSwitches() - switchesBefore), benchmark::Counter::kAvgIterations);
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
RENDER_CASE(flac_decoder, Medium::Flac, Path::Decoder);
RENDER_CASE(flac_voice, Medium::Flac, Path::Voice);
RENDER_CASE(flac_sndlib, Medium::Flac, Path::Sndlib);
RENDER_CASE(opus_decoder, Medium::Opus, Path::Decoder);
RENDER_CASE(opus_voice, Medium::Opus, Path::Voice);
RENDER_CASE(opus_sndlib, Medium::Opus, Path::Sndlib);

// --- The reference tools ---------------------------------------------------------

enum class Tool { Openmpt123, Mpg123, Sox, Flac, Opusdec };

struct ToolCommand {
  const char* program;
  Medium medium;
  bool wavOutput;  // a 44-byte header before the samples; otherwise raw samples
  int rate = Rate;  // of its output
};

ToolCommand CommandOf(Tool tool) {
  switch (tool) {
    case Tool::Openmpt123: return {"openmpt123", Medium::Module, false};
    case Tool::Mpg123: return {"mpg123", Medium::Mp3, true};
    case Tool::Flac: return {"flac", Medium::Flac, false};
    case Tool::Opusdec: return {"opusdec", Medium::Opus, false, 48000};
    case Tool::Sox: break;
  }
  return {"sox", Medium::Wav, true};
}

// The tool's command line, writing into `out`; `stdoutPath` gets where its
// standard output goes.
std::vector<std::string> ToolArguments(Tool tool, const std::string& program, const std::string& out,
                                       std::string& stdoutPath) {
  const std::string& file = PathOf(CommandOf(tool).medium);
  stdoutPath = "/dev/null";
  switch (tool) {
    case Tool::Openmpt123:
      // The layer's settings: 44100 Hz 16-bit stereo, no dither, one pass
      // through the song that stops at its end instead of fading out.
      stdoutPath = out;
      return {program, "--batch", "--quiet", "--samplerate", "44100", "--channels", "2", "--no-float",
              "--dither", "0", "--ctl", "play.at_end=stop", "--stdout", file};
    case Tool::Mpg123: return {program, "-q", "-w", out, file};
    case Tool::Flac:
      return {program, "--silent", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", out,
              file};
    case Tool::Opusdec: return {program, "--quiet", "--rate", "48000", file, out};
    case Tool::Sox: break;
  }
  // 16-bit in, 16-bit out: -D only makes sure that nothing is dithered.
  return {program, "-q", "-D", file, "-t", "wav", out};
}

// One run into a file, untimed, to see that the tool renders the whole song
// in the output format; once per tool.
bool ToolRendersTheSong(Tool tool, const std::string& program) {
  static std::map<Tool, bool> checked;
  if (const auto it = checked.find(tool); it != checked.end()) return it->second;
  const std::string out = media().dir.file(std::string("check-") + CommandOf(tool).program);
  std::string stdoutPath;
  const ChildUsage usage = RunChild(ToolArguments(tool, program, out, stdoutPath), stdoutPath);
  struct stat info {};
  const std::uint64_t header = CommandOf(tool).wavOutput ? 44 : 0;
  const bool whole = usage.succeeded && ::stat(out.c_str(), &info) == 0 && std::uint64_t(info.st_size) >= header &&
                     SixtySeconds((std::uint64_t(info.st_size) - header) / sndlib::BytesPerFrame * Rate /
                                  std::uint64_t(CommandOf(tool).rate));
  std::remove(out.c_str());
  return checked[tool] = whole;
}

// The reported time is the child's CPU time (manual time).
void ReferenceTool(benchmark::State& state, Tool tool) {
  const ToolCommand command = CommandOf(tool);
  if (const char* missing = MissingMedium(command.medium)) {
    state.SkipWithError(missing);
    return;
  }
  const std::string program = FindProgram(command.program);
  if (program.empty()) {
    state.SkipWithError((std::string(command.program) + " is not installed").c_str());
    return;
  }
  if (!ToolRendersTheSong(tool, program)) {
    state.SkipWithError((std::string(command.program) + " did not render the 60 s song").c_str());
    return;
  }
  std::string stdoutPath;
  const std::vector<std::string> args = ToolArguments(tool, program, "/dev/null", stdoutPath);
  double wallSeconds = 0;
  for (auto _ : state) {
    const ChildUsage usage = RunChild(args, stdoutPath);
    if (!usage.succeeded) {
      state.SkipWithError((std::string(command.program) + " failed").c_str());
      break;
    }
    state.SetIterationTime(usage.cpuSeconds);
    wallSeconds += usage.wallSeconds;
  }
  state.counters["wall_ms"] = benchmark::Counter(wallSeconds * 1000, benchmark::Counter::kAvgIterations);
}

#define TOOL_CASE(name, tool) \
  BENCHMARK_CAPTURE(ReferenceTool, name, tool)->Unit(benchmark::kMillisecond)->UseManualTime()

TOOL_CASE(module_openmpt123, Tool::Openmpt123);
TOOL_CASE(mp3_mpg123, Tool::Mpg123);
TOOL_CASE(wav_sox, Tool::Sox);
TOOL_CASE(flac_flac, Tool::Flac);
TOOL_CASE(opus_opusdec, Tool::Opusdec);

// --- The end event ---------------------------------------------------------------

// How the benchmark thread asks for blocks. A device asks for one every
// 23.2 ms, and between its requests the decoder thread has refilled the
// buffer and sleeps: paced, the thread pauses 1 ms after each block (long
// enough for that, short enough for a quick benchmark), so the end event
// has to wake the decoder thread. Back to back, it renders the next block at
// once, as the WAV writer does, and the decoder thread is often awake.
enum class Pacing { Device, BackToBack };

// The short WAV, again and again, through the SND_ path into an output that
// this thread renders. Each iteration's time (manual) is the end event's
// latency, a callback that came before the render returned counting as 0;
// the counters give the latency's median and maximum in microseconds, as
// measured, and the median time that the render which took the last frame
// took itself: it wakes the decoder thread, and while it is still
// returning the end may have been reported.
void EndEventLatency(benchmark::State& state, Pacing pacing) {
  auto output = std::make_unique<fixtures::ManualOutput>();
  fixtures::ManualOutput* device = output.get();
  fixtures::SongEnds ends;
  if (!SND_InitOutput(std::move(output))) {
    state.SkipWithError("the layer did not take the output");
    return;
  }
  SND_Start();
  const std::string& file = media().shortWav;
  std::vector<double> latencies, lastRenders;
  latencies.reserve(std::size_t(state.max_iterations));
  lastRenders.reserve(std::size_t(state.max_iterations));
  for (auto _ : state) {
    const SND_HANDLE song = SND_StreamCreateFile(false, file.c_str(), 0, 0, 0);
    if (song == 0 || !SND_StreamPlay(song, false, 0)) {
      state.SkipWithError((std::string("the short song did not play: ") + SND_ErrorGetText()).c_str());
      break;
    }
    // While nothing is ready (the decoder thread has not filled the song's
    // first blocks yet) the thread pauses a little instead of spinning, as a
    // device renders silence in its own time.
    std::size_t heard = 0;
    Clock::time_point renderStarted, lastRendered;
    for (const Clock::time_point limit = Clock::now() + 10s;;) {
      renderStarted = Clock::now();
      const std::size_t sound = device->render(BlockFrames);
      lastRendered = Clock::now();
      heard += sound;
      if (sound < BlockFrames && SND_ChannelHasEnded(song)) break;
      if (lastRendered > limit) break;
      if (pacing == Pacing::Device)
        std::this_thread::sleep_for(1ms);
      else if (sound == 0)
        std::this_thread::sleep_for(200us);
    }
    const std::optional<Clock::time_point> ended = ends.waitFor(song, 10s);
    SND_StreamFree(song);
    if (!ended) {
      state.SkipWithError("the end callback did not come");
      break;
    }
    if (heard != ShortSongFrames) {
      state.SkipWithError(("the output was handed " + std::to_string(heard) + " frames of the song's " +
                           std::to_string(ShortSongFrames))
                              .c_str());
      break;
    }
    const double seconds = std::chrono::duration<double>(*ended - lastRendered).count();
    state.SetIterationTime(std::max(seconds, 0.0));
    latencies.push_back(seconds * 1e6);
    lastRenders.push_back(std::chrono::duration<double, std::micro>(lastRendered - renderStarted).count());
  }
  SND_Free();
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["latency_median_us"] = latencies[latencies.size() / 2];
  state.counters["latency_max_us"] = latencies.back();
  std::sort(lastRenders.begin(), lastRenders.end());
  state.counters["last_render_us"] = lastRenders[lastRenders.size() / 2];
}

#define END_EVENT_CASE(name, pacing)                  \
  BENCHMARK_CAPTURE(EndEventLatency, name, pacing)    \
      ->Iterations(300)                                \
      ->UseManualTime()                                \
      ->Unit(benchmark::kMicrosecond)                  \
      ->ComputeStatistics("max", LargestOf)

// With repetitions, the largest of the repetitions' maximums.
double LargestOf(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

END_EVENT_CASE(wav_300ms_paced, Pacing::Device);
END_EVENT_CASE(wav_300ms_back_to_back, Pacing::BackToBack);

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

  double cpuSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    const ChildUsage usage = RunChild({KORVALEN_PLAY_TOOL, media().shortMp3}, "/dev/null", envp.data());
    if (!usage.succeeded) {
      state.SkipWithError("korvalen-play failed");
      break;
    }
    state.SetIterationTime(usage.wallSeconds);
    wallSeconds += usage.wallSeconds;
    cpuSeconds += usage.cpuSeconds;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpuSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["cpu_share_%"] = wallSeconds > 0 ? 100 * cpuSeconds / wallSeconds : 0;
}

BENCHMARK(PlayerCpuShare)->Name("PlayerCpuShare/mp3_20s_dummy")->Iterations(1)->UseManualTime()->Unit(
    benchmark::kSecond);

// --- Summary ---------------------------------------------------------------------

// The console table, then a summary: each medium's CPU times, the voice and
// sndlib times as multiples of the bare decoder's and the sndlib time as a
// multiple of the reference tool's; and the end event's latency.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    // With repetitions the medians count, otherwise the single run; the
    // largest latency is the largest of all repetitions (their "max"
    // aggregate when only the aggregates are reported).
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(name))) {
        // The tools' time is the child's CPU time, reported as manual time.
        if (name.rfind("Render/", 0) == 0) times_[name] = run.GetAdjustedCPUTime();
        if (name.rfind("ReferenceTool/", 0) == 0) times_[name] = run.GetAdjustedRealTime();
        if (const auto it = run.counters.find("latency_median_us"); it != run.counters.end())
          latencyMedian_[name] = it->second.value;
      }
      if (median) medians_.insert(name);
      const bool max = run.run_type == Run::RT_Aggregate && run.aggregate_name == "max";
      if (max || run.run_type == Run::RT_Iteration)
        if (const auto it = run.counters.find("latency_max_us"); it != run.counters.end())
          latencyMax_[name] = std::max(latencyMax_[name], it->second.value);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    char line[200];
    if (!times_.empty()) printTimes(out);
    if (!latencyMedian_.empty())
      out << "\nEnd event after the render that took the song's last frame (goal: under one output block, 1024 "
             "frames = "
          << OutputBlockMicroseconds / 1000 << " ms):\n";
    for (const auto& [name, median] : latencyMedian_) {
      const auto max = latencyMax_.find(name);
      if (max == latencyMax_.end()) continue;
      std::snprintf(line, sizeof line, "  %-40s median %7.0f us, max %7.0f us: %s\n", name.c_str(), median,
                    max->second, max->second < OutputBlockMicroseconds ? "met" : "NOT met");
      out << line;
    }
  }

 private:
  void printTimes(std::ostream& out) const {
    char line[200];
    out << "\nCPU ms to render 60 s (goal: voice and sndlib at most 1.15 x the decoder; the tools' times include\n"
           "their process start-up):\n";
    std::snprintf(line, sizeof line, "  %-7s %9s %9s %9s %9s %-11s %9s %9s %9s\n", "medium", "decoder", "voice",
                  "sndlib", "tool", "(tool)", "voice/dec", "snd/dec", "snd/tool");
    out << line;
    const std::pair<const char*, const char*> rows[] = {
        {"module", "openmpt123"}, {"mp3", "mpg123"}, {"wav", "sox"}, {"flac", "flac"}, {"opus", "opusdec"}};
    for (const auto& [medium, tool] : rows) {
      const auto decoder = find(std::string("Render/") + medium + "_decoder");
      const auto voice = find(std::string("Render/") + medium + "_voice");
      const auto sndlib = find(std::string("Render/") + medium + "_sndlib");
      const auto reference = find(std::string("ReferenceTool/") + medium + "_" + tool);
      if (!decoder && !voice && !sndlib && !reference) continue;
      std::snprintf(line, sizeof line, "  %-7s %9s %9s %9s %9s %-11s %9s %9s %9s\n", medium, number(decoder).c_str(),
                    number(voice).c_str(), number(sndlib).c_str(), number(reference).c_str(), tool,
                    ratio(voice, decoder).c_str(), ratio(sndlib, decoder).c_str(), ratio(sndlib, reference).c_str());
      out << line;
    }
  }

  std::optional<double> find(const std::string& name) const {
    const auto it = times_.find(name);
    if (it == times_.end()) return std::nullopt;
    return it->second;
  }
  static std::string number(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *value);
    return text;
  }
  static std::string ratio(std::optional<double> value, std::optional<double> base) {
    if (!value || !base || *base <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value / *base);
    return text;
  }

  std::map<std::string, double> times_;  // ms, the render and tool rows
  std::set<std::string> medians_;
  std::map<std::string, double> latencyMedian_;  // us
  std::map<std::string, double> latencyMax_;     // us
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
