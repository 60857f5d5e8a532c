// The play commands heard through an output paced like the sound device (a
// thread asks for a block of the device's size, 2048 frames, every 46.4 ms
// and keeps every frame, silence included), without a window:
//
//  - ListPlayGap: list play over songs without silence in them (WAVs at
//    44100 Hz and resampled from 22050 Hz, a module, an MP3 when lame is
//    there), in real time. `frames_between` is how many frames more the
//    device got from the first song's first frame to the last song's last
//    one than the songs hold: the silence between them. `exact` is 1 when
//    what the device got is the songs' own renderings back to back, bit for
//    bit. Goal: 0 frames, exact.
//  - NextToFirstSample: from the moment Next is given to the render of the
//    device block that carries the next song's first frame, in list play
//    (the next song is queued and decoded ahead) and outside it (Next opens
//    the neighbouring row). The device asks in its own time, so up to one
//    block (46.4 ms) of the figure is the device's: the 20 iterations give
//    Next at 20 points spread over a block.
//  - SeekToFirstSample: from the moment a seek is given to the render of the
//    device block that carries the first frame of the target, for a WAV, an
//    MP3 (when lame is there) and a module, each playing from 0.3 s on and
//    sought to its middle; again 20 points spread over a block. The first
//    frames at the target are known from the song played alone (the module's
//    from libopenmpt's own seek there). Goal: under 50 ms for WAV and MP3,
//    under 100 ms for modules.
//  - PauseToSilence, StopToSilence: from the moment Pause or Stop is given
//    to the end of the last block with sound the device got (the device
//    plays a block it was given to its end); 20 points over a block.
//    Goal: under 50 ms.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "ControllerRig.h"
#include "ModuleFixtures.h"
#include "MpegFixtures.h"
#include "OutputBackend.h"
#include "PacedOutput.h"
#include "SoloRendering.h"
#include "Sndlib.h"

namespace {

using namespace std::chrono_literals;
using Samples = std::vector<std::int16_t>;
using Clock = std::chrono::steady_clock;
using Command = fixtures::ControllerRig::Command;

using fixtures::DistinctRamp;

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 60s) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The songs, made once, and each one's rendering alone through the layer
// (the WAV writer writes exactly the frames with sound).
class Media {
 public:
  static Media& Get() {
    static Media media;
    return media;
  }
  const std::vector<std::string>& GapList() const { return gapList_; }
  const Samples& GapExpected() const { return gapExpected_; }
  std::string Wav(const std::string& name, int frames, int seed) const {
    fixtures::writeWav16(dir_.file(name), 44100, 2, DistinctRamp(frames, 2, seed));
    return dir_.file(name);
  }
  static constexpr std::int16_t Mark = 12345;
  std::string Marked(const std::string& name, int frames) const {
    Samples samples;
    for (int f = 0; f < frames; ++f) {
      samples.push_back(Mark);
      samples.push_back(std::int16_t(f % 30000));
    }
    fixtures::writeWav16(dir_.file(name), 44100, 2, samples);
    return dir_.file(name);
  }

 private:
  Media() {
    fixtures::writeWav16(dir_.file("a.wav"), 44100, 2, DistinctRamp(44101, 2, 1));
    fixtures::writeWav16(dir_.file("half.wav"), 22050, 1, DistinctRamp(33007, 1, 2));
    fixtures::ModLayout layout = fixtures::tinySong("bench");
    layout.notes[0].param = 1;  // one tick a row: a 1.3 s module
    gapList_ = {dir_.file("a.wav"), dir_.write("song.mod", fixtures::buildMod(layout)), dir_.file("half.wav")};
    if (fixtures::lameAvailable()) {
      fixtures::writeToneWav(dir_.file("tone.wav"), 44100, 2, SF_FORMAT_PCM_16, 66011);
      fixtures::encodeMp3(dir_.file("tone.wav"), 44100, dir_.file("tone.mp3"), "-b 128");
      gapList_.push_back(dir_.file("tone.mp3"));
    }
    fixtures::writeWav16(dir_.file("b.wav"), 44100, 2, DistinctRamp(22003, 2, 3));
    gapList_.push_back(dir_.file("b.wav"));
    for (const std::string& path : gapList_) {
      const Samples alone = Alone(path);
      gapExpected_.insert(gapExpected_.end(), alone.begin(), alone.end());
    }
  }

  Samples Alone(const std::string& path) const { return fixtures::RenderedAlone(path, dir_.file("alone.wav")); }

  fixtures::TempDir dir_;
  std::vector<std::string> gapList_;
  Samples gapExpected_;
};

// The controller on a paced output, its ends told on this thread.
struct Player {
  explicit Player(const std::vector<std::string>& rows, fixtures::PacedOutput::BlockObserver observer = nullptr) {
    auto paced = std::make_unique<fixtures::PacedOutput>(sndlib::DeviceBlockFrames, 1.0, std::move(observer));
    output = paced.get();
    SND_InitOutput(std::move(paced));
    SND_Start();
    rig = std::make_unique<fixtures::ControllerRig>();
    rig->setRows(rows);
  }
  ~Player() {
    rig->close();
    rig.reset();
    SND_Free();
  }
  bool RunUntil(const std::function<bool()>& done) {
    return WaitFor([&] {
      rig->deliverEnds();
      return done();
    });
  }
  std::unique_ptr<fixtures::ControllerRig> rig;
  fixtures::PacedOutput* output = nullptr;
};

void ListPlayGap(benchmark::State& state) {
  Media& media = Media::Get();
  for (auto _ : state) {
    Player player(media.GapList());
    const auto start = Clock::now();
    player.rig->run(Command::PlayList);
    if (!player.RunUntil([&] { return !player.rig->state().ListMode; })) {
      state.SkipWithError("list play did not end");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const std::size_t blocks = player.output->blocks();
    WaitFor([&] { return player.output->blocks() > blocks + 4; });  // the last block is heard
    const Samples heard = player.output->heard();
    const Samples& expected = media.GapExpected();
    state.counters["frames_between"] = (double(heard.size()) - double(expected.size())) / 2;
    state.counters["exact"] = heard == expected ? 1 : 0;
    state.counters["songs"] = double(media.GapList().size());
  }
}
BENCHMARK(ListPlayGap)->Name("ListPlayGap/wav_module_resampled_mp3")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The device's block, as long as it plays.
constexpr auto Block = std::chrono::duration_cast<Clock::duration>(
    std::chrono::duration<double>(double(sndlib::DeviceBlockFrames) / sndlib::OutputRate));

// One iteration's time, from `start` to the render at `heardAt`.
void Took(benchmark::State& state, std::vector<double>& latencies, Clock::time_point start,
          Clock::time_point::rep heardAt) {
  const double seconds = std::chrono::duration<double>(Clock::duration(heardAt) - start.time_since_epoch()).count();
  state.SetIterationTime(seconds);
  latencies.push_back(seconds * 1e3);
}

void Report(benchmark::State& state, std::vector<double>& latencies) {
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["max_ms"] = latencies.back();
  state.counters["block_ms"] = std::chrono::duration<double, std::milli>(Block).count();
}

// Next in list play, where the next song waits decoded, or outside it,
// where Next opens the neighbouring row.
void NextToFirstSample(benchmark::State& state) {
  const bool list = state.range(0) == 1;
  Media& media = Media::Get();
  // The second song's frames hold 12345 on the left and count on the right,
  // a pair of values that the first song's never are.
  const std::vector<std::string> rows = {media.Wav("first.wav", 441000, 4), media.Marked("second.wav", 441000)};
  std::atomic<Clock::time_point::rep> heardAt{0};
  const auto observer = [&](const std::int16_t* block, std::size_t, std::size_t sound, Clock::time_point at) {
    for (std::size_t f = 0; f < sound; ++f)
      if (block[2 * f] == Media::Mark && block[2 * f + 1] == 0) {
        Clock::time_point::rep none = 0;
        heardAt.compare_exchange_strong(none, at.time_since_epoch().count());
        return;
      }
  };
  std::vector<double> latencies;
  for (auto _ : state) {
    Player player(rows, observer);
    heardAt = 0;
    if (list) {
      player.rig->run(Command::PlayList);
    } else {
      player.rig->select(0);
      player.rig->run(Command::Play);
    }
    // The song plays, the next one is queued; Next comes at another point
    // of the device's block in each iteration.
    std::this_thread::sleep_for(300ms + latencies.size() * Block / 20);
    const auto start = Clock::now();
    player.rig->run(Command::Next);
    if (!WaitFor([&] { return heardAt.load() != 0; }, 5s)) {
      state.SkipWithError("the next song was not heard");
      return;
    }
    Took(state, latencies, start, heardAt.load());
  }
  Report(state, latencies);
}
BENCHMARK(NextToFirstSample)->Name("NextToFirstSample/list_play")->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NextToFirstSample)->Name("NextToFirstSample/single_song")->Arg(0)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Noise that never repeats within a song, so the frames at a target are
// found nowhere else.
Samples Noise(int frames, std::uint32_t seed) {
  Samples samples(std::size_t(frames) * 2);
  for (auto& sample : samples) {
    seed = seed * 1664525u + 1013904223u;
    sample = std::int16_t(int(seed >> 16) % 20000 - 10000);
  }
  return samples;
}

// The first frames a seek to `target` must bring.
Samples FramesAt(const Samples& song, std::size_t target) {
  return Samples(song.begin() + std::ptrdiff_t(2 * target), song.begin() + std::ptrdiff_t(2 * (target + 16)));
}

struct SeekCase {
  std::string path;
  std::size_t target = 0;
  Samples first;  // the 16 frames from the target on
};

SeekCase MakeSeekCase(int kind, const fixtures::TempDir& dir) {
  SeekCase c;
  if (kind == 0 || kind == 1) {
    const std::string wav = dir.file("noise.wav");
    fixtures::writeWav16(wav, 44100, 2, Noise(44100 * 10, 7));
    c.path = wav;
    if (kind == 1) {
      c.path = dir.file("noise.mp3");
      fixtures::encodeMp3(wav, 44100, c.path, "-b 192");
    }
    c.target = 44100 * 5 + 123;
    c.first = FramesAt(fixtures::RenderedAlone(c.path, dir.file("alone.wav")), c.target);
    return c;
  }
  // The module: order 1 (other notes than order 0), row 10, by time.
  const fixtures::Bytes bytes = fixtures::tinyMod("seek");
  c.path = dir.write("song.mod", bytes);
  c.target = (64 + 10) * 3 * 882;
  openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                              nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                              nullptr, nullptr);
  openmpt_module_set_repeat_count(module, 0);
  openmpt_module_select_subsong(module, -1);
  openmpt_module_ctl_set_text(module, "play.at_end", "stop");
  openmpt_module_ctl_set_integer(module, "dither", 0);
  openmpt_module_set_position_seconds(module, double(c.target) / 44100);
  c.first.resize(32);
  openmpt_module_read_interleaved_stereo(module, 44100, 16, c.first.data());
  openmpt_module_destroy(module);
  return c;
}

void SeekToFirstSample(benchmark::State& state) {
  const int kind = int(state.range(0));
  if (kind == 1 && !fixtures::lameAvailable()) {
    state.SkipWithError("lame is not installed");
    return;
  }
  fixtures::TempDir dir;
  const SeekCase c = MakeSeekCase(kind, dir);
  std::atomic<bool> armed{false};
  std::atomic<Clock::time_point::rep> heardAt{0};
  // The target's first frames may start anywhere in a block, or run on
  // into the next one: the block is searched for their first frame, then
  // the rest is compared as far as the block goes.
  const auto observer = [&](const std::int16_t* block, std::size_t, std::size_t sound, Clock::time_point at) {
    if (!armed.load()) return;
    for (std::size_t f = 0; f < sound; ++f) {
      const std::size_t n = std::min<std::size_t>(16, sound - f);
      if (std::equal(block + 2 * f, block + 2 * (f + n), c.first.begin())) {
        Clock::time_point::rep none = 0;
        heardAt.compare_exchange_strong(none, at.time_since_epoch().count());
        return;
      }
    }
  };
  std::vector<double> latencies;
  for (auto _ : state) {
    Player player({c.path}, observer);
    heardAt = 0;
    armed = false;
    player.rig->select(0);
    player.rig->run(Command::Play);
    std::this_thread::sleep_for(300ms + latencies.size() * Block / 20);
    armed = true;
    const auto start = Clock::now();
    player.rig->controller().SeekTo(c.target);
    if (!WaitFor([&] { return heardAt.load() != 0; }, 5s)) {
      state.SkipWithError("the target was not heard");
      return;
    }
    Took(state, latencies, start, heardAt.load());
  }
  Report(state, latencies);
}
BENCHMARK(SeekToFirstSample)->Name("SeekToFirstSample/wav")->Arg(0)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SeekToFirstSample)->Name("SeekToFirstSample/mp3")->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SeekToFirstSample)->Name("SeekToFirstSample/module")->Arg(2)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// Pause or Stop while a song plays: how long the device still plays sound,
// the rest of the last block with sound it was given.
void CommandToSilence(benchmark::State& state) {
  const Command command = state.range(0) == 0 ? Command::Pause : Command::Stop;
  Media& media = Media::Get();
  const std::vector<std::string> rows = {media.Wav("first.wav", 441000, 4)};
  std::atomic<Clock::time_point::rep> lastSound{0};
  const auto observer = [&](const std::int16_t*, std::size_t, std::size_t sound, Clock::time_point at) {
    if (sound > 0) lastSound.store(at.time_since_epoch().count());
  };
  std::vector<double> latencies;
  for (auto _ : state) {
    Player player(rows, observer);
    player.rig->select(0);
    player.rig->run(Command::Play);
    std::this_thread::sleep_for(300ms + latencies.size() * Block / 20);
    const auto start = Clock::now();
    player.rig->run(command);
    std::this_thread::sleep_for(3 * Block);
    const Clock::time_point silentFrom = Clock::time_point(Clock::duration(lastSound.load())) + Block;
    Took(state, latencies, start, std::max(silentFrom, start).time_since_epoch().count());
  }
  Report(state, latencies);
}
BENCHMARK(CommandToSilence)->Name("PauseToSilence")->Arg(0)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CommandToSilence)->Name("StopToSilence")->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
