// The play list filling from a folder, as a user starts the player with one:
// the real TMainForm on Qt's offscreen platform, given the folder as its one
// command-line name, fills its list in the background (FolderAdder) while
// the facts reader reads each row's title, artist, album and length
// (ListFacts, with its cache file under $XDG_CACHE_HOME).
//
// The songs are made once in the temporary folder and kept for later runs:
// 100,000 small tagged files, half MP3 (ID3v2) and half FLAC (Vorbis
// comment), in folders artist/album/NN title.ext of 12 songs an album, the
// format changing from album to album (the tags' titles are longer than the
// files' names); and a tree of 10,000 of them (hard
// links, the first 10,000). Only two short songs are encoded (lame, flac);
// the others are copies of them with tags of their own, written here.
//
// Each measurement runs in a process of its own, started by this program
// (`--case=...`), so that none inherits another's heap, threads or caches:
//  - folder: the folder as the one command-line name; the time from the
//    window's making to every row in the list (the folder adder done) and
//    to every row's facts known (no row Unread), and the window's thread:
//    the longest gap between the ticks of a 1 ms timer (the longest it was
//    busy in one go, plus up to the tick), when it ended, its 99th
//    percentile and how many gaps were over 16 ms;
//  - names: the same songs as 100,000 file names on the command line;
//  - memory: the window shown with an empty list first, then the folder
//    added; the process's resident memory and the heap in use (mallinfo2)
//    after every row's facts are known, less what they were before, a row.
// "cold" starts with an empty cache folder (the files in the page cache:
// read once before); "warm" starts over the cache file that a cold run left.
//
// Run it pinned to two cores, as on a small machine:
//     taskset -c 0,1 build/bench/bench_list_fill [--repetitions=3]
#include <malloc.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "EncodedFixtures.h"
#include "FormStorage.h"
#include "GuiFixtures.h"
#include "MainForm.h"
#include "PlayListView.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int AllSongs = 100'000;
constexpr int FewSongs = 10'000;
constexpr int SongsPerAlbum = 12;
constexpr int AlbumsPerArtist = 8;
// A case that takes longer stops there and tells how far it came.
constexpr int TimeoutMs = 60'000;

fs::path Root() { return fs::temp_directory_path() / "korvalen-list-fill"; }
fs::path Tree(int songs) { return Root() / ("songs-" + std::to_string(songs)); }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// --- The songs ----------------------------------------------------------------

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const fs::path& path, const std::string& a, const std::string& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(a.data(), std::streamsize(a.size()));
  out.write(b.data(), std::streamsize(b.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct Tags {
  std::string title, artist, album;
  int track;
};

// An ID3v2.3 tag of three Latin-1 text frames and a track number.
std::string Id3v2(const Tags& tags) {
  std::string frames;
  const auto frame = [&frames](const char* id, const std::string& text) {
    const std::uint32_t size = std::uint32_t(text.size() + 1);
    frames += id;
    for (int shift = 24; shift >= 0; shift -= 8) frames += char((size >> shift) & 0xff);
    frames += std::string(2, '\0');  // flags
    frames += '\0';                  // ISO-8859-1
    frames += text;
  };
  frame("TIT2", tags.title);
  frame("TPE1", tags.artist);
  frame("TALB", tags.album);
  frame("TRCK", std::to_string(tags.track));
  std::string tag = "ID3";
  tag += char(3);
  tag += char(0);
  tag += char(0);
  const std::uint32_t size = std::uint32_t(frames.size());
  for (int shift = 21; shift >= 0; shift -= 7) tag += char((size >> shift) & 0x7f);  // sync-safe
  return tag + frames;
}

void PutLittle32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += char((value >> shift) & 0xff);
}

// A FLAC file split where its Vorbis comment goes: "fLaC" and the metadata
// blocks to keep (the stream info and seek table; the comment and padding
// are dropped), and the frames.
struct FlacParts {
  std::string head, frames;
};

FlacParts SplitFlac(const std::string& file) {
  if (file.compare(0, 4, "fLaC") != 0) throw std::runtime_error("not a FLAC file");
  FlacParts parts{"fLaC", {}};
  std::size_t at = 4;
  for (bool last = false; !last;) {
    if (at + 4 > file.size()) throw std::runtime_error("FLAC metadata cut short");
    const auto header = [&](std::size_t i) { return std::uint8_t(file[at + i]); };
    last = (header(0) & 0x80) != 0;
    const int type = header(0) & 0x7f;
    const std::size_t length = (std::size_t(header(1)) << 16) | (std::size_t(header(2)) << 8) | header(3);
    if (type != 4 && type != 1) {  // not VORBIS_COMMENT or PADDING
      std::string block = file.substr(at, 4 + length);
      block[0] = char(type);  // not the last: the comment comes after it
      parts.head += block;
    }
    at += 4 + length;
  }
  parts.frames = file.substr(at);
  return parts;
}

std::string VorbisComment(const Tags& tags) {
  std::string body;
  const std::string vendor = "korvalen bench";
  PutLittle32(body, std::uint32_t(vendor.size()));
  body += vendor;
  const std::vector<std::string> fields = {"TITLE=" + tags.title, "ARTIST=" + tags.artist, "ALBUM=" + tags.album,
                                           "TRACKNUMBER=" + std::to_string(tags.track)};
  PutLittle32(body, std::uint32_t(fields.size()));
  for (const std::string& field : fields) {
    PutLittle32(body, std::uint32_t(field.size()));
    body += field;
  }
  std::string block;
  block += char(0x80 | 4);  // the last metadata block
  block += char((body.size() >> 16) & 0xff);
  block += char((body.size() >> 8) & 0xff);
  block += char(body.size() & 0xff);
  return block + body;
}

// Song `i` of the tree: where it goes and what it is called.
struct Song {
  fs::path relative;
  Tags tags;
  bool mp3;
};

Song SongAt(int i) {
  const int album = i / SongsPerAlbum, track = i % SongsPerAlbum + 1, artist = album / AlbumsPerArtist;
  char artistName[32], albumName[32], titleName[48], fileName[64];
  std::snprintf(artistName, sizeof artistName, "Artist %04d", artist);
  std::snprintf(albumName, sizeof albumName, "Album %05d", album);
  // Longer than the name the file gives, so that a title guessed from the
  // name is told from the tag's.
  std::snprintf(titleName, sizeof titleName, "Song %06d of album %05d", i, album);
  const bool mp3 = album % 2 == 0;
  std::snprintf(fileName, sizeof fileName, "%02d Song %06d.%s", track, i, mp3 ? "mp3" : "flac");
  return {fs::path(artistName) / albumName / fileName, {titleName, artistName, albumName, track}, mp3};
}

// Makes the trees unless a run before made them; says how long it took.
void MakeSongs() {
  const fs::path done = Root() / "made";
  if (fs::exists(done)) return;
  const Clock::time_point start = Clock::now();
  fs::remove_all(Root());
  fs::create_directories(Root() / "templates");
  const std::string wav = (Root() / "templates" / "tone.wav").string();
  const std::string mp3File = (Root() / "templates" / "tone.mp3").string();
  const std::string flacFile = (Root() / "templates" / "tone.flac").string();
  // One second of a quiet tone, 44100 Hz stereo.
  std::vector<std::int16_t> tone;
  for (int frame = 0; frame < 44100; ++frame) {
    const auto value = std::int16_t(3000 * std::sin(2 * M_PI * 440 * frame / 44100.0));
    tone.push_back(value);
    tone.push_back(value);
  }
  fixtures::writeWav16(wav, 44100, 2, tone);
  std::string message;
  if (!fixtures::runEncoder("lame", {"--quiet", "-b", "128", wav, mp3File}, nullptr, &message) ||
      !fixtures::runEncoder("flac", {"--silent", "-o", flacFile, wav}, nullptr, &message))
    throw std::runtime_error("cannot encode the templates: " + message);
  const std::string mp3 = ReadAll(mp3File);
  const FlacParts flac = SplitFlac(ReadAll(flacFile));
  const Clock::time_point encoded = Clock::now();
  for (int i = 0; i < AllSongs; ++i) {
    const Song song = SongAt(i);
    const fs::path path = Tree(AllSongs) / song.relative;
    if (i % SongsPerAlbum == 0) fs::create_directories(path.parent_path());
    if (song.mp3)
      WriteAll(path, Id3v2(song.tags), mp3);
    else
      WriteAll(path, flac.head + VorbisComment(song.tags), flac.frames);
    if (i < FewSongs) {
      const fs::path link = Tree(FewSongs) / song.relative;
      if (i % SongsPerAlbum == 0) fs::create_directories(link.parent_path());
      fs::create_hard_link(path, link);
    }
  }
  std::ofstream(done) << "made\n";
  std::printf("Made the songs in %s: templates encoded in %.2f s, %d files written in %.1f s (%.0f MB).\n",
              Root().c_str(), Ms(encoded - start) / 1e3, AllSongs, Ms(Clock::now() - encoded) / 1e3,
              (double(AllSongs / 2) * double(mp3.size()) + double(AllSongs / 2) * double(flac.head.size() + flac.frames.size())) / 1e6);
}

// Reads every file of the tree once, so that a cold run finds it in the page cache.
void ReadIntoPageCache(int songs) {
  std::vector<char> buffer(1 << 16);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Tree(songs)))
    if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      while (in.read(buffer.data(), std::streamsize(buffer.size()))) {
      }
    }
}

// --- One measurement, in its own process ----------------------------------------

struct Memory {
  double rss = 0, heap = 0;  // bytes
  static Memory Now() {
    Memory memory;
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    memory.rss = double(resident) * double(sysconf(_SC_PAGESIZE));
    const struct mallinfo2 info = mallinfo2();
    memory.heap = double(info.uordblks + info.hblkhd);
    return memory;
  }
};

// The window's thread: the gaps between the ticks of a 1 ms timer, each the
// time the thread was busy in one go (or blocked with nothing to do) plus
// up to one tick. When each gap ended, from the start, is kept too.
class ThreadWatch : public QObject {
 public:
  struct Gap {
    double ms, endMs;
  };
  ThreadWatch() {
    ticks_.setTimerType(Qt::PreciseTimer);
    ticks_.setInterval(1);
    connect(&ticks_, &QTimer::timeout, this, [this] {
      const Clock::time_point now = Clock::now();
      if (on_) gaps_.push_back({Ms(now - lastTick_), Ms(now - start_)});
      lastTick_ = now;
    });
    ticks_.start();
  }
  void Start(Clock::time_point start) {
    on_ = true;
    start_ = start;
    lastTick_ = Clock::now();
  }
  void Stop() { on_ = false; }
  Gap Longest() const {
    if (gaps_.empty()) return {};
    return *std::max_element(gaps_.begin(), gaps_.end(), [](const Gap& a, const Gap& b) { return a.ms < b.ms; });
  }
  double Percentile(double p) const {
    if (gaps_.empty()) return 0;
    std::vector<double> sorted;
    for (const Gap& gap : gaps_) sorted.push_back(gap.ms);
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
  }
  int Over(double ms) const {
    return int(std::count_if(gaps_.begin(), gaps_.end(), [ms](const Gap& gap) { return gap.ms > ms; }));
  }
  // With KORVALEN_BENCH_GAPS set: every gap over 5 ms, on standard error.
  void Dump() const {
    if (!qEnvironmentVariableIsSet("KORVALEN_BENCH_GAPS")) return;
    for (const Gap& gap : gaps_)
      if (gap.ms > 5) std::fprintf(stderr, "gap %.1f ms ending at %.1f ms\n", gap.ms, gap.endMs);
  }

 private:
  QTimer ticks_;
  bool on_ = false;
  Clock::time_point start_, lastTick_;
  std::vector<Gap> gaps_;
};

// Blocks in the event loop for `ms`.
void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

int ThreadCount() {
  int threads = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry : fs::directory_iterator("/proc/self/task")) ++threads;
  return threads;
}

std::vector<std::string> SongNames(int songs) {
  std::vector<std::string> names;
  names.reserve(std::size_t(songs));
  for (int i = 0; i < songs; ++i) names.push_back((Tree(songs) / SongAt(i).relative).string());
  return names;
}

// kind: "folder", "names" or "memory". Prints one line of name=value pairs.
int RunCase(const std::string& kind, int songs, int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  app::FormStorage(QStringLiteral("Warn")).WriteBool(QStringLiteral("ShowWarn_Checked"), false);
  const std::vector<std::string> commandLine =
      kind == "names" ? SongNames(songs) : kind == "folder" ? std::vector<std::string>{Tree(songs).string()}
                                                            : std::vector<std::string>{};
  fixtures::ScriptedDialogs dialogs;
  ThreadWatch watch;
  Memory before;
  Clock::time_point start = Clock::now();
  std::unique_ptr<app::TMainForm> form = std::make_unique<app::TMainForm>(dialogs, commandLine);
  form->show();
  if (kind == "memory") {
    RunFor(1000);
    before = Memory::Now();
    start = Clock::now();
    form->Commands().AddFile(Tree(songs).string());
  }
  watch.Start(start);

  std::optional<Clock::time_point> rowsIn, factsKnown;
  int known = 0, unreadable = 0, maxThreads = 0;
  QTimer poll;
  QEventLoop loop;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    maxThreads = std::max(maxThreads, ThreadCount());
    const playlist::PlayList& list = form->List().List();
    if (!rowsIn) {
      if (!form->IsStarted() || form->Commands().Adding() || list.Count() != songs) return;
      rowsIn = Clock::now();
    }
    // Rows once known stay known: the rows before `known` are not looked at again.
    while (known < list.Count() && list.At(known).state != playlist::FactsState::Unread) ++known;
    if (known < songs) return;
    factsKnown = Clock::now();
    loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  watch.Stop();
  watch.Dump();
  if (!factsKnown) {
    std::printf("rows_ms=%.1f timeout_s=%d rows=%d known=%d\n", rowsIn ? Ms(*rowsIn - start) : NAN, TimeoutMs / 1000,
                form->List().Count(), known);
    std::fflush(stdout);
    std::_Exit(0);  // the rows still on their way would keep the closing long
  }
  for (const playlist::ListEntry& entry : form->List().List().AllRows())
    if (entry.state != playlist::FactsState::Read) ++unreadable;
  const playlist::ListEntry& last = form->List().List().At(songs - 1);
  const std::string expected = SongAt(songs - 1).tags.title;
  if (last.facts.title() != expected) {
    std::fprintf(stderr, "the last row's title is \"%s\", not \"%s\"\n", std::string(last.facts.title()).c_str(),
                 expected.c_str());
    return 1;
  }
  std::printf("rows_ms=%.1f facts_ms=%.1f gap_max_ms=%.1f gap_max_at_ms=%.0f gap_p99_ms=%.2f gaps_over_16ms=%d "
              "unreadable=%d threads=%d",
              Ms(*rowsIn - start), Ms(*factsKnown - start), watch.Longest().ms, watch.Longest().endMs,
              watch.Percentile(0.99), watch.Over(16), unreadable, maxThreads);
  if (kind == "memory") {
    // The total length is counted 250 ms after the last answer.
    RunFor(500);
    const Memory after = Memory::Now();
    std::printf(" rss_per_row=%.0f heap_per_row=%.0f", (after.rss - before.rss) / songs,
                (after.heap - before.heap) / songs);
  }
  std::printf("\n");
  std::fflush(stdout);
  form->close();
  form.reset();
  return 0;
}

// --- The driver ----------------------------------------------------------------------

// Runs this program for one case, with `cacheHome` as its cache folder;
// returns its line of figures.
std::map<std::string, double> RunChild(const std::string& kind, int songs, const fs::path& cacheHome) {
  const fs::path config = Root() / "config", runtime = Root() / "runtime";
  fs::remove_all(config);
  fs::create_directories(config);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string caseArgument = "--case=" + kind + ":" + std::to_string(songs);
    execl("/proc/self/exe", "bench_list_fill", caseArgument.c_str(), nullptr);
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(kind + " " + std::to_string(songs) + " failed: " + output);
  std::map<std::string, double> figures;
  std::istringstream words(output.substr(output.rfind("rows_ms=")));
  for (std::string word; words >> word;)
    if (const std::size_t equals = word.find('='); equals != std::string::npos)
      figures[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
  return figures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Drive(int repetitions, const std::string& only) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  std::printf("On %d of %ld cores; medians of %d runs, each in a process of its own.\n", CPU_COUNT(&cpus),
              sysconf(_SC_NPROCESSORS_ONLN), repetitions);
  MakeSongs();
  struct Case {
    const char* kind;
    int songs;
  };
  const std::array cases = {Case{"folder", FewSongs}, Case{"folder", AllSongs}, Case{"names", FewSongs},
                            Case{"names", AllSongs}, Case{"memory", AllSongs}};
  std::printf("\n| case | songs | cache | rows in | facts known | longest gap (at) | gap p99 | gaps > 16 ms | threads | RSS/row | heap/row |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Case& c : cases) {
    if (!only.empty() && only.find(c.kind) == std::string::npos) continue;
    ReadIntoPageCache(c.songs);
    const fs::path cache = Root() / "cache";
    for (const char* cacheState : {"cold", "warm"}) {
      std::map<std::string, std::vector<double>> runs;
      for (int run = 0; run < repetitions && !runs.count("timeout_s"); ++run) {
        if (std::strcmp(cacheState, "cold") == 0) fs::remove_all(cache);
        for (const auto& [name, value] : RunChild(c.kind, c.songs, cache)) runs[name].push_back(value);
      }
      if (runs.count("timeout_s")) {
        // The cache a cold run left unfinished makes no warm run.
        std::printf("| %s | %d | %s | %.0f ms | not done after %.0f s: %.0f rows in, %.0f with facts |\n", c.kind,
                    c.songs, cacheState, runs["rows_ms"][0], runs["timeout_s"][0], runs["rows"][0], runs["known"][0]);
        std::fflush(stdout);
        break;
      }
      const auto median = [&](const char* name) { return runs.count(name) ? Median(runs[name]) : NAN; };
      // The memory's columns are the memory case's alone.
      const auto bytes = [&](const char* name) {
        return runs.count(name) ? std::to_string(std::lround(median(name))) + " B" : std::string("-");
      };
      std::printf("| %s | %d | %s | %.0f ms | %.0f ms | %.1f ms (%.0f ms) | %.1f ms | %.0f | %.0f | %s | %s |\n",
                  c.kind, c.songs, cacheState, median("rows_ms"), median("facts_ms"), median("gap_max_ms"),
                  median("gap_max_at_ms"), median("gap_p99_ms"), median("gaps_over_16ms"), median("threads"),
                  bytes("rss_per_row").c_str(), bytes("heap_per_row").c_str());
      if (median("unreadable") != 0) std::printf("  (%.0f rows unreadable)\n", median("unreadable"));
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int repetitions = 3;
    std::string only;
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument.rfind("--case=", 0) == 0) {
        const std::string value = argument.substr(7);
        const std::size_t colon = value.find(':');
        return RunCase(value.substr(0, colon), std::stoi(value.substr(colon + 1)), argc, argv);
      }
      if (argument.rfind("--repetitions=", 0) == 0) repetitions = std::max(1, std::stoi(argument.substr(14)));
      else if (argument.rfind("--cases=", 0) == 0) only = argument.substr(8);
      else if (argument == "--make") {
        MakeSongs();
        std::printf("%s\n%s\n", Tree(FewSongs).c_str(), Tree(AllSongs).c_str());
        return 0;
      } else {
        std::fprintf(stderr, "usage: %s [--repetitions=N] [--cases=folder,names,memory] [--make]\n", argv[0]);
        return 2;
      }
    }
    return Drive(repetitions, only);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
