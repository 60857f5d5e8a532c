// The player program on an X desktop of the benchmark's own, measured from
// outside through /proc, as the machine it runs on sees it. Each benchmark
// starts the real korvalen-player (and the yardstick below) as a process of
// its own: an X server (Xvfb), a window manager (openbox) and a tray
// (trayer), a session bus of its own, SDL's dummy driver (real time, the
// sound goes nowhere), settings in a temporary folder.
//
//  - PlayingWakeups/{module,mp3}/{shown,hidden}: a 38 s module or a 40 s MP3
//    plays (started through the desktop's media controls); over 10 s, the
//    voluntary context switches per second of all the player's threads (each
//    is a wake-up: a thread went to sleep and was woken) and its CPU share of
//    one core (user + system time). Shown: the window on screen; hidden: the
//    window away in the tray. The `t_...` counters break the wake-ups down
//    by thread name. Goals: at most 40 a second shown and 20 hidden, at most
//    1.0 % of a core shown.
//  - IdleWakeups: the window shown with two rows and nothing playing, 20 s
//    from 3 s after it was mapped (the sound device closes after 2 s
//    without sound). Goal: 0 wake-ups a second.
//  - StartToMapped: the player and bench_bare_window (a bare Qt window of
//    the same size with a three-column tree) in turn, five times each, on an
//    X server without a window manager: from the start of the process to
//    the X server telling that its window is mapped, and the resident
//    memory (VmRSS) 3 s after the start; medians, and the player's as a
//    multiple of the bare window's. Goals: at most 1.1 times the time and
//    1.2 times the memory.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "ModuleFixtures.h"
#include "MpegFixtures.h"
#include "PlayerHome.h"
#include "PrivateBus.h"
#include "XDesktop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Rate = 44100;
constexpr int PlayingSeconds = 10;
constexpr int IdleSeconds = 20;
// The sound device closes after 2 s without sound: idle counts from after.
constexpr int IdleAfterMs = 3000;
constexpr int MemoryAtMs = 3000;
const QString MainTitle = QStringLiteral("Korvalen // music player test version (beta)");

// --- What /proc tells of a process --------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value after "key:" in a /proc status file, 0 when it is not there.
long StatusValue(const std::string& status, const std::string& key) {
  const std::size_t at = status.find(key + ":");
  return at == std::string::npos ? 0 : std::stol(status.substr(at + key.size() + 1));
}

struct ThreadCount {
  std::string name;
  long wakeups = 0;  // voluntary context switches
};

struct ProcessSample {
  double cpuSeconds = 0;                 // user + system
  std::map<long, ThreadCount> threads;  // by thread id
};

ProcessSample Sample(qint64 pid) {
  ProcessSample sample;
  const std::string proc = "/proc/" + std::to_string(pid);
  // utime and stime are the 14th and 15th fields, after the name in brackets.
  const std::string stat = ReadFile(proc + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  std::vector<std::string> values;
  while (fields >> field) values.push_back(field);
  if (values.size() > 12)
    sample.cpuSeconds = double(std::stoll(values[11]) + std::stoll(values[12])) / double(sysconf(_SC_CLK_TCK));
  for (const QString& task : QDir(QString::fromStdString(proc + "/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const std::string dir = proc + "/task/" + task.toStdString();
    std::string name = ReadFile(dir + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    sample.threads[task.toLong()] = {name, StatusValue(ReadFile(dir + "/status"), "voluntary_ctxt_switches")};
  }
  return sample;
}

// A counter's name for a thread's name ("Thread (pooled)": t_Thread_pooled).
std::string CounterName(const std::string& thread) {
  std::string name = "t_";
  for (const char c : thread) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (name.back() != '_')
      name += '_';
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

// Wake-ups a second and CPU share of `pid` over the next `seconds`.
void MeasureWakeups(benchmark::State& state, qint64 pid, int seconds) {
  const ProcessSample before = Sample(pid);
  const auto start = Clock::now();
  QTest::qWait(seconds * 1000);
  const ProcessSample after = Sample(pid);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  state.SetIterationTime(elapsed);
  long total = 0;
  std::map<std::string, long> byName;
  for (const auto& [id, thread] : after.threads) {
    const auto was = before.threads.find(id);
    const long woken = thread.wakeups - (was == before.threads.end() ? 0 : was->second.wakeups);
    total += woken;
    byName[thread.name] += woken;
  }
  state.counters["wakeups_per_s"] = double(total) / elapsed;
  state.counters["cpu_percent"] = 100 * (after.cpuSeconds - before.cpuSeconds) / elapsed;
  for (const auto& [name, woken] : byName)
    if (woken > 0) state.counters[CounterName(name)] = double(woken) / elapsed;
}

long ResidentKilobytes(qint64 pid) {
  return StatusValue(ReadFile("/proc/" + std::to_string(pid) + "/status"), "VmRSS");
}

// --- Songs ------------------------------------------------------------------------

class Media {
 public:
  static const Media& Get() {
    static const Media media;
    return media;
  }
  bool HasMp3() const { return mp3_; }
  std::string Module() const { return dir_.file("long.mod"); }
  std::string Mp3() const { return dir_.file("tone.mp3"); }

 private:
  Media() {
    // The module's two patterns five times over: 38.4 s.
    fixtures::ModLayout song = fixtures::tinySong("korvalen long");
    song.orders = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    fixtures::writeModule(Module(), fixtures::buildMod(song));
    mp3_ = fixtures::lameAvailable();
    if (mp3_) {
      fixtures::writeToneWav(dir_.file("tone.wav"), Rate, 2, SF_FORMAT_PCM_16, std::size_t(40 * Rate));
      fixtures::encodeMp3(dir_.file("tone.wav"), Rate, Mp3(), "-b 128");
    }
  }
  fixtures::TempDir dir_;
  bool mp3_ = false;
};

// --- A desktop, a bus and a program on them -----------------------------------------

struct Desktop {
  fixtures::XDesktop x;
  fixtures::PrivateBus bus{QStringLiteral("bench-desktop")};
  bool started = false;

  static Desktop& Get() {
    static Desktop desktop;
    return desktop;
  }

 private:
  Desktop() { started = x.Start() && bus.Start(fixtures::XDesktop::SafetyMs); }
};

class Program {
 public:
  // Starts `path` on `display` with a home of its own; `bus` is the session
  // bus's address (empty: none).
  Program(const QString& path, const QStringList& arguments, const QString& display, const QString& bus) {
    ok_ = home_.Make() && home_.WriteStartSettings();
    QProcessEnvironment environment = home_.Environment(bus.isEmpty() ? home_.NoBus() : bus);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.start(path, arguments);
    ok_ = ok_ && process_.waitForStarted(fixtures::XDesktop::SafetyMs);
  }
  ~Program() {
    process_.terminate();
    if (!process_.waitForFinished(fixtures::XDesktop::SafetyMs)) process_.kill();
    process_.waitForFinished(fixtures::XDesktop::SafetyMs);
  }
  bool Ok() const { return ok_; }
  qint64 Pid() const { return process_.processId(); }

 private:
  fixtures::PlayerHome home_;
  QProcess process_;
  bool ok_ = false;
};

template <typename Condition>
bool WaitUntil(Condition condition, int ms = fixtures::XDesktop::SafetyMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (Clock::now() > end) return false;
    QTest::qWait(20);
  }
  return true;
}

// --- The benchmarks -------------------------------------------------------------

void PlayingWakeups(benchmark::State& state) {
  const bool mp3 = state.range(0) == 1;
  const bool hidden = state.range(1) == 1;
  Desktop& desktop = Desktop::Get();
  if (!desktop.started) return state.SkipWithError("Xvfb, openbox, trayer, xdotool, x11-utils and dbus are needed");
  if (mp3 && !Media::Get().HasMp3()) return state.SkipWithError("lame is not installed");
  const std::string song = mp3 ? Media::Get().Mp3() : Media::Get().Module();
  for (auto _ : state) {
    Program player(QStringLiteral(KORVALEN_PLAYER_PATH), {QString::fromStdString(song)}, desktop.x.Display(),
                   desktop.bus.Address());
    if (!player.Ok() || !WaitUntil([&] { return desktop.bus.PlayerRegistered() && desktop.x.Window(MainTitle); }))
      return state.SkipWithError("the player did not come up");
    desktop.bus.Call(fixtures::PrivateBus::PlayerInterface, QStringLiteral("Play"));
    QTest::qWait(2000);  // playing, with the first blocks behind it
    if (hidden) {
      desktop.x.Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), *desktop.x.Window(MainTitle)});
      if (!WaitUntil([&] { return !desktop.x.Window(MainTitle); })) return state.SkipWithError("not hidden");
      QTest::qWait(1000);
    }
    MeasureWakeups(state, player.Pid(), PlayingSeconds);
  }
}
BENCHMARK(PlayingWakeups)->Name("PlayingWakeups/module/shown")->Args({0, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(PlayingWakeups)->Name("PlayingWakeups/module/hidden")->Args({0, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(PlayingWakeups)->Name("PlayingWakeups/mp3/shown")->Args({1, 0})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(PlayingWakeups)->Name("PlayingWakeups/mp3/hidden")->Args({1, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void IdleWakeups(benchmark::State& state) {
  Desktop& desktop = Desktop::Get();
  if (!desktop.started) return state.SkipWithError("Xvfb, openbox, trayer, xdotool, x11-utils and dbus are needed");
  for (auto _ : state) {
    const QStringList rows = {QString::fromStdString(Media::Get().Module()), QString::fromStdString(Media::Get().Mp3())};
    Program player(QStringLiteral(KORVALEN_PLAYER_PATH), rows, desktop.x.Display(), desktop.bus.Address());
    if (!player.Ok() || !WaitUntil([&] { return desktop.bus.PlayerRegistered() && desktop.x.Window(MainTitle); }))
      return state.SkipWithError("the player did not come up");
    QTest::qWait(IdleAfterMs);
    MeasureWakeups(state, player.Pid(), IdleSeconds);
  }
}
BENCHMARK(IdleWakeups)->Name("IdleWakeups/window_20s")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The X server on `display`, told to report the windows mapped on it.
class MapWatch {
 public:
  explicit MapWatch(const QString& display) {
    connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    ok_ = true;
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  bool Ok() const { return ok_; }

  // When a top-level window (not a menu or a tip) was mapped; nothing within
  // `ms`.
  std::optional<Clock::time_point> NextMap(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool map = (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                         !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
        std::free(event);
        if (map) return Clock::now();
      }
      pollfd entry{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&entry, 1, 5);
    }
    return std::nullopt;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
};

struct StartFigures {
  double mappedMs = 0;
  long residentKb = 0;
};

std::optional<StartFigures> StartOnce(const QString& program, const QStringList& arguments, const QString& display) {
  MapWatch watch(display);
  if (!watch.Ok()) return std::nullopt;
  const auto start = Clock::now();
  Program running(program, arguments, display, {});
  if (!running.Ok()) return std::nullopt;
  const std::optional<Clock::time_point> mapped = watch.NextMap(fixtures::XDesktop::SafetyMs);
  if (!mapped) return std::nullopt;
  QTest::qWait(int(std::max<std::int64_t>(
      0, MemoryAtMs - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count())));
  return StartFigures{std::chrono::duration<double, std::milli>(*mapped - start).count(), ResidentKilobytes(running.Pid())};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void StartToMapped(benchmark::State& state) {
  // A bare X server: a window is mapped when the program asks, with no
  // window manager between.
  fixtures::XDesktop x;
  if (!x.Start(false)) return state.SkipWithError("Xvfb is needed");
  std::vector<double> playerMs, bareMs, playerKb, bareKb;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::optional<StartFigures> bare = StartOnce(QStringLiteral(KORVALEN_BARE_WINDOW_PATH), {}, x.Display());
    const std::optional<StartFigures> player = StartOnce(QStringLiteral(KORVALEN_PLAYER_PATH), {}, x.Display());
    if (!bare || !player) return state.SkipWithError("a window was not mapped");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    bareMs.push_back(bare->mappedMs);
    playerMs.push_back(player->mappedMs);
    bareKb.push_back(double(bare->residentKb));
    playerKb.push_back(double(player->residentKb));
  }
  state.counters["player_mapped_ms"] = Median(playerMs);
  state.counters["bare_mapped_ms"] = Median(bareMs);
  state.counters["time_ratio"] = Median(playerMs) / Median(bareMs);
  state.counters["player_rss_mb"] = Median(playerKb) / 1024;
  state.counters["bare_rss_mb"] = Median(bareKb) / 1024;
  state.counters["memory_ratio"] = Median(playerKb) / Median(bareKb);
}
BENCHMARK(StartToMapped)->Name("StartToMapped/player_vs_bare_tree_window")->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
