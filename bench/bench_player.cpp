// The player window's own cost in real time: the real TMainForm on Qt's
// offscreen platform, its default sound opener on one of SDL's silent
// drivers, the event loop blocking between events as it does for a user.
//
//  - PlayerCpuShare: list play over a 20 s MP3 and a 15.4 s module on SDL's
//    dummy driver (real time, the sound goes nowhere). CPU time is the
//    process's user + system time (getrusage, every thread: GUI, decoder,
//    SDL's device thread) from Play list to the end of list play; the share
//    is of one core. Goal: under 2 %.
//  - PlayerIdleCpuShare: the window shown with a few rows and nothing
//    playing, 20 s of event loop from 3 s after it was shown (the layer
//    closes the sound device after 2 s without sound); next to it a bare
//    QWidget of the same size shown for 20 s. Wake-ups are voluntary context switches (the process's,
//    and the GUI thread's alone), and the timer and other events the
//    application delivers in that time; the timer that ends the 20 s is one
//    of them (one timer event, one wake-up). Goal: under 0.05 %.
//  - ListPlayGap: list play over WAVs, an MP3 and a module on SDL's disk
//    driver, which writes what the player sends to the device into a raw
//    file (44100 Hz, 16-bit stereo) and paces it in real time. Every song is
//    found in the recording by its exact frames (a WAV is one constant
//    non-zero frame; the MP3 as libmpg123 decodes it; the module as
//    libopenmpt renders it with the layer's settings), so each must be
//    there whole and once; between two songs there must be only silence,
//    whose length is the gap. Goal: 0 ms: list play queues the next song in
//    the audio layer, which goes on with its first frame in the device block
//    where the song before it ends.
//  - ListPlayOverUnplayableRows: Play list over 10,000 rows whose files are
//    missing (all of them, or after one song that plays): how long the
//    command holds the window while list play opens, marks and passes over
//    every row (all: list play then ends; after a song: the song after it
//    is looked for ahead). Each row is opened once. Goal: well under a
//    second.
//
// SDL's audio is started by each window (SND_Init) and stopped when it
// closes (SND_Free), so each benchmark picks its driver before it builds its
// window. Settings and the runtime folder live in a temporary folder.
#include <benchmark/benchmark.h>
#include <mpg123.h>
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "FormStorage.h"
#include "GuiFixtures.h"
#include "MainForm.h"
#include "OutputBackend.h"
#include "ModuleFixtures.h"
#include "ModuleRendering.h"
#include "PlayerControl.h"

namespace {

using Samples = std::vector<std::int16_t>;

constexpr int Rate = 44100;
constexpr int DeviceBlockFrames = int(sndlib::DeviceBlockFrames);
constexpr int IdleMs = 20000;
// The layer closes the sound device after 2 s without sound; idle is
// measured from after that.
constexpr int DeviceStandbyMs = 3000;

// --- Measuring -----------------------------------------------------------------

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

struct Usage {
  double cpu = 0;           // s, user + system
  long wakeups = 0;         // voluntary context switches
  static Usage Of(int who) {
    rusage r{};
    getrusage(who, &r);
    return {Seconds(r.ru_utime) + Seconds(r.ru_stime), r.ru_nvcsw};
  }
  Usage operator-(const Usage& o) const { return {cpu - o.cpu, wakeups - o.wakeups}; }
};

// Counts the events the application delivers while installed.
class EventCounter final : public QObject {
 public:
  long timers = 0, all = 0;
  EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    ++all;
    if (event->type() == QEvent::Timer) ++timers;
    return false;
  }
};

// The process's and the GUI thread's use over a stretch of wall time.
class Meter {
 public:
  Meter() : start_(std::chrono::steady_clock::now()), self_(Usage::Of(RUSAGE_SELF)), gui_(Usage::Of(RUSAGE_THREAD)) {}
  void Report(benchmark::State& state, const EventCounter* events = nullptr) const {
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const Usage self = Usage::Of(RUSAGE_SELF) - self_;
    const Usage gui = Usage::Of(RUSAGE_THREAD) - gui_;
    state.SetIterationTime(wall);
    state.counters["wall_s"] = wall;
    state.counters["cpu_ms"] = self.cpu * 1e3;
    state.counters["cpu_share_%"] = 100 * self.cpu / wall;
    state.counters["gui_cpu_share_%"] = 100 * gui.cpu / wall;
    state.counters["wakeups/s"] = double(self.wakeups) / wall;
    state.counters["gui_wakeups/s"] = double(gui.wakeups) / wall;
    if (events) {
      state.counters["timer_events"] = double(events->timers);
      state.counters["events"] = double(events->all);
    }
  }

 private:
  std::chrono::steady_clock::time_point start_;
  Usage self_, gui_;
};

// Blocks in the event loop for `ms`.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// --- The media -------------------------------------------------------------------

class Media {
 public:
  static Media& Get() {
    static Media media;
    return media;
  }
  std::string Path(const char* name) const { return QFile::encodeName(dir_.filePath(QString::fromLatin1(name))).toStdString(); }
  bool HaveMp3() const { return mp3_; }

  // 20 s of the test tone as a 128 kbit/s MP3, and the module's two
  // patterns played twice (15.36 s).
  std::vector<std::string> CpuList() const { return {Path("tone20.mp3"), Path("long.mod")}; }

  struct Song {
    std::string path;
    Samples frames;  // exactly what the device must be given
  };
  // WAVs of one second, a 3 s MP3 and the 7.68 s module.
  const std::vector<Song>& GapList() const { return gapList_; }

 private:
  Media() {
    mp3_ = fixtures::lameAvailable();
    fixtures::ModLayout longSong = fixtures::tinySong("korvalen long");
    longSong.orders = {0, 1, 0, 1};
    fixtures::writeModule(Path("long.mod"), fixtures::buildMod(longSong));
    if (mp3_) {
      fixtures::writeToneWav(Path("tone20.wav"), Rate, 2, SF_FORMAT_PCM_16, std::size_t(20 * Rate));
      fixtures::encodeMp3(Path("tone20.wav"), Rate, Path("tone20.mp3"), "-b 128");
      fixtures::writeToneWav(Path("tone3.wav"), Rate, 2, SF_FORMAT_PCM_16, std::size_t(3 * Rate));
      fixtures::encodeMp3(Path("tone3.wav"), Rate, Path("tone3.mp3"), "-b 128");
    }
    const fixtures::Bytes module = fixtures::tinyMod("korvalen gap");
    fixtures::writeModule(Path("gap.mod"), module);

    int wav = 0;
    const auto addWav = [&] {
      ++wav;
      // A constant frame of its own, far from zero in both channels.
      const auto value = std::int16_t(4000 + 1000 * wav);
      const std::string name = "const" + std::to_string(wav) + ".wav";
      Samples frames;
      for (int f = 0; f < Rate; ++f) {
        frames.push_back(value);
        frames.push_back(std::int16_t(-value));
      }
      fixtures::writeWav16(Path(name.c_str()), Rate, 2, frames);
      gapList_.push_back({Path(name.c_str()), std::move(frames)});
    };
    addWav();
    addWav();
    addWav();
    if (mp3_) gapList_.push_back({Path("tone3.mp3"), DecodeMp3(Path("tone3.mp3"))});
    addWav();
    gapList_.push_back({Path("gap.mod"), fixtures::LibopenmptRendering(module)});
    addWav();
  }

  // libmpg123 alone, 16-bit stereo at 44100 Hz, gapless (its default).
  static Samples DecodeMp3(const std::string& path) {
    Samples out;
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return out;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, Rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, path.c_str()) == MPG123_OK) {
      Samples block(8192);
      for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(handle, block.data(), block.size() * sizeof(std::int16_t), &done);
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(done / sizeof(std::int16_t)));
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
      }
      mpg123_close(handle);
    }
    mpg123_delete(handle);
    return out;
  }

  QTemporaryDir dir_;
  bool mp3_ = false;
  std::vector<Song> gapList_;
};

// --- The window ----------------------------------------------------------------------

// The player's window on `driver`, shown with `rows` in its list and the
// events of its start handled.
struct Window {
  fixtures::ScriptedDialogs dialogs;
  std::unique_ptr<app::TMainForm> form;

  Window(const char* driver, const std::vector<std::string>& rows) {
    qputenv("SDL_AUDIODRIVER", driver);
    form = std::make_unique<app::TMainForm>(dialogs, std::vector<std::string>{});
    form->show();
    RunFor(200);
    form->Commands().AddFiles(rows);
    RunFor(300);
  }
  ~Window() {
    if (!form->IsClosed()) form->close();
  }
  bool Failed(benchmark::State& state) const {
    if (dialogs.messages.empty()) return false;
    state.SkipWithError(("the window said: " + dialogs.messages.front().text.toStdString()).c_str());
    return true;
  }
  bool ListPlayOver() const {
    return !form->Player().Controller().ListPlayRunning() && !AnyChannelActive(form->Playback());
  }
  // Starts list play and blocks in the event loop until it has ended;
  // false when it did not end within `safetyMs`.
  bool PlayList(int safetyMs) {
    QEventLoop loop;
    bool ended = false;
    QObject::connect(&form->Player(), &app::PlayerControl::playbackChanged, &loop, [&] {
      if (ListPlayOver()) {
        ended = true;
        loop.quit();
      }
    });
    QTimer::singleShot(safetyMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    if (!form->Actions().Execute(app::ActionId::PlayList)) return false;
    loop.exec();
    return ended;
  }
};

// --- The benchmarks --------------------------------------------------------------

void PlayerCpuShare(benchmark::State& state) {
  Media& media = Media::Get();
  if (!media.HaveMp3()) {
    state.SkipWithError("lame is not installed");
    return;
  }
  for (auto _ : state) {
    Window window("dummy", media.CpuList());
    if (window.Failed(state)) return;
    const Meter meter;
    if (!window.PlayList(120000)) {
      state.SkipWithError("list play did not end");
      return;
    }
    meter.Report(state);
  }
}
BENCHMARK(PlayerCpuShare)
    ->Name("PlayerCpuShare/mp3_and_module_realtime")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void PlayerIdleCpuShare(benchmark::State& state) {
  Media& media = Media::Get();
  for (auto _ : state) {
    Window window("dummy", media.CpuList());
    if (window.Failed(state)) return;
    RunFor(DeviceStandbyMs);
    const EventCounter events;
    const Meter meter;
    RunFor(IdleMs);
    meter.Report(state, &events);
  }
}
BENCHMARK(PlayerIdleCpuShare)->Name("PlayerIdleCpuShare/window_20s")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BareWindowIdleCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    QWidget window;
    window.resize(app::TMainForm::ClientWidth, app::TMainForm::ClientHeight);
    window.show();
    RunFor(1000);
    const EventCounter events;
    const Meter meter;
    RunFor(IdleMs);
    meter.Report(state, &events);
  }
}
BENCHMARK(BareWindowIdleCpuShare)
    ->Name("PlayerIdleCpuShare/bare_qwidget_20s")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

std::string ShortName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

Samples ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto bytes = std::size_t(in.tellg());
  in.seekg(0);
  Samples samples(bytes / sizeof(std::int16_t));
  in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(std::int16_t)));
  return samples;
}

bool Silent(const Samples& s, std::size_t frame) { return s[2 * frame] == 0 && s[2 * frame + 1] == 0; }

void ListPlayGap(benchmark::State& state) {
  Media& media = Media::Get();
  const std::vector<Media::Song>& songs = media.GapList();
  const std::string raw = media.Path("out.raw");
  std::vector<std::string> rows;
  for (const Media::Song& song : songs) rows.push_back(song.path);

  for (auto _ : state) {
    std::remove(raw.c_str());
    qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(raw));
    double wall = 0;
    {
      Window window("disk", rows);
      if (window.Failed(state)) return;
      const auto start = std::chrono::steady_clock::now();
      if (!window.PlayList(120000)) {
        state.SkipWithError("list play did not end");
        return;
      }
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      RunFor(200);  // the device writes out its last blocks
    }
    state.SetIterationTime(wall);

    // Each song where the first sound after the previous one lies, its
    // leading silence (the module's ramp, the MP3's first frames) counted
    // as its own.
    const Samples recording = ReadRaw(raw);
    const std::size_t frames = recording.size() / 2;
    std::size_t at = 0, previousEnd = 0;
    double longest = 0, sum = 0, longestBetweenWavs = 0;
    std::string report;
    for (std::size_t i = 0; i < songs.size(); ++i) {
      const Samples& own = songs[i].frames;
      const std::size_t length = own.size() / 2;
      std::size_t lead = 0;
      while (lead < length && Silent(own, lead)) ++lead;
      while (at < frames && Silent(recording, at)) ++at;
      if (at < lead || at - lead + length > frames ||
          !std::equal(own.begin(), own.end(), recording.begin() + std::ptrdiff_t(2 * (at - lead)))) {
        state.SkipWithError(("not found whole in the recording: " + ShortName(songs[i].path)).c_str());
        return;
      }
      const std::size_t start = at - lead;
      if (i > 0) {
        if (start < previousEnd) {
          state.SkipWithError(("overlaps the song before: " + ShortName(songs[i].path)).c_str());
          return;
        }
        const double gapMs = 1e3 * double(start - previousEnd) / Rate;
        longest = std::max(longest, gapMs);
        sum += gapMs;
        const bool wavs = ShortName(songs[i - 1].path).ends_with(".wav") && ShortName(songs[i].path).ends_with(".wav");
        if (wavs) longestBetweenWavs = std::max(longestBetweenWavs, gapMs);
        char line[160];
        std::snprintf(line, sizeof line, " %s>%s %.1f", ShortName(songs[i - 1].path).c_str(),
                      ShortName(songs[i].path).c_str(), gapMs);
        report += line;
      }
      previousEnd = at = start + length;
    }
    for (std::size_t f = previousEnd; f < frames; ++f)
      if (!Silent(recording, f)) {
        state.SkipWithError("sound after the last song");
        return;
      }
    state.counters["gap_max_ms"] = longest;
    state.counters["gap_mean_ms"] = sum / double(songs.size() - 1);
    state.counters["gap_max_wav_ms"] = longestBetweenWavs;
    state.counters["block_ms"] = 1e3 * DeviceBlockFrames / Rate;
    state.SetLabel("gaps ms:" + report);
  }
}
BENCHMARK(ListPlayGap)->Name("ListPlayGap/wav_mp3_module")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void ListPlayOverUnplayableRows(benchmark::State& state) {
  Media& media = Media::Get();
  const bool songFirst = state.range(0) != 0;
  std::vector<std::string> rows;
  if (songFirst) rows.push_back(media.CpuList().back());
  for (int i = int(rows.size()); i < 10000; ++i) rows.push_back(media.Path("gone") + std::to_string(i) + ".wav");
  for (auto _ : state) {
    Window window("dummy", rows);
    const auto start = std::chrono::steady_clock::now();
    if (!window.form->Actions().Execute(app::ActionId::PlayList)) {
      state.SkipWithError("Play list did not run");
      return;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(wall);
    const playlist::PlayListView& list = window.form->List();
    for (int row = songFirst ? 1 : 0; row < list.Count(); ++row)
      if (list.RowMark(row).empty()) {
        state.SkipWithError("a row was not marked");
        return;
      }
    if (window.form->Player().Controller().ListPlayRunning() != songFirst) {
      state.SkipWithError(songFirst ? "list play did not go on" : "list play did not end");
      return;
    }
    if (window.Failed(state)) return;
    state.counters["command_ms"] = wall * 1e3;
  }
}
BENCHMARK(ListPlayOverUnplayableRows)
    ->ArgName("song_first")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  fixtures::PrepareTestEnvironment();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  app::FormStorage(QStringLiteral("Warn")).WriteBool(QStringLiteral("ShowWarn_Checked"), false);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
