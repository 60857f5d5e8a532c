// korvalen-play seen from outside: the built tool runs as a child process
// (not on a terminal, SDL on its "dummy" driver) on short songs made here:
// two modules of 32 rows at one tick a row, a WAV and an MP3 of 0.2 s. Its
// lines, messages and exit codes are checked, and with --out the WAV file it
// writes: the format, the songs back to back exactly as each comes out when
// played alone, the WAV song's own samples.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../support/ChildProcess.h"
#include "../support/ModuleFixtures.h"
#include "../support/MpegFixtures.h"
#include "../support/PackageFixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::TempDir;

constexpr int Rate = 44100;

using fixtures::ReadText;
using fixtures::ToolRun;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct RunSettings {
  std::string driver = "dummy";
  bool terminateWhenPlaying = false;  // SIGTERM once the first song's line is out
};

// Waits until the file at `path` holds a whole line (at most 10 s).
void WaitForLine(const std::string& path) {
  for (int i = 0; i < 1000 && !Contains(ReadText(path), "\n"); ++i) {
    const timespec pause{0, 10000000};
    nanosleep(&pause, nullptr);
  }
}

// Runs the tool with `args` on the SDL driver the settings name.
ToolRun RunTool(const std::vector<std::string>& args, const RunSettings& settings = {}) {
  fixtures::RunOptions options;
  options.environment = {"SDL_AUDIODRIVER=" + settings.driver};
  if (settings.terminateWhenPlaying) {
    options.whileRunning = [](pid_t pid, const std::string& stdoutPath) {
      WaitForLine(stdoutPath);
      kill(pid, SIGTERM);
    };
  }
  return fixtures::RunProgram(KORVALEN_PLAY_TOOL, args, options);
}

// --- Media ------------------------------------------------------------------

void PutLE(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// A 44100 Hz 16-bit stereo PCM WAV file of `samples` (interleaved).
Bytes WavFile(const std::vector<std::int16_t>& samples) {
  const auto dataBytes = std::uint32_t(samples.size() * 2);
  Bytes out;
  fixtures::appendText(out, "RIFF");
  PutLE(out, 36 + dataBytes, 4);
  fixtures::appendText(out, "WAVEfmt ");
  PutLE(out, 16, 4);
  PutLE(out, 1, 2);  // PCM
  PutLE(out, 2, 2);
  PutLE(out, Rate, 4);
  PutLE(out, Rate * 4, 4);
  PutLE(out, 4, 2);
  PutLE(out, 16, 2);
  fixtures::appendText(out, "data");
  PutLE(out, dataBytes, 4);
  for (std::int16_t sample : samples) PutLE(out, std::uint16_t(sample), 2);
  return out;
}

// Pseudo-random samples of moderate loudness: no stretch of them occurs by
// chance in other sound, so they can be found in the tool's output.
std::vector<std::int16_t> NoiseSamples(std::size_t frames, std::uint32_t seed) {
  std::vector<std::int16_t> samples(frames * 2);
  std::uint32_t state = seed;
  for (auto& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = std::int16_t(int(state >> 16) % 16000 - 8000);
  }
  return samples;
}

// 32 rows at one tick a row and 255 beats a minute (a tick of
// 44100 * 5 / (2 * 255) = 432.35 frames): 16 rows of each of two orders, a
// pattern break ending each.
fixtures::ModLayout ShortSong(std::string title) {
  constexpr int EffectPatternBreak = 0xD;
  fixtures::ModLayout layout;
  layout.title = std::move(title);
  layout.orders = {0, 1};
  layout.notes = {
      {0, 0, 0, fixtures::PeriodC, 1},
      {0, 0, 1, 0, 0, fixtures::EffectSetSpeed, 1},
      {0, 0, 2, 0, 0, fixtures::EffectSetSpeed, 255},
      {0, 15, 3, 0, 0, EffectPatternBreak, 0},
      {1, 0, 0, fixtures::PeriodE, 1},
      {1, 15, 3, 0, 0, EffectPatternBreak, 0},
  };
  return layout;
}

constexpr std::size_t ShortSongFrames = 32 * 432;
constexpr std::size_t ToneFrames = Rate / 5;

struct Expectation {
  std::string line;        // what follows "Playing i/n: "
  std::size_t minFrames;   // frames the song gives at least
  bool verbatim = false;   // its samples reach the output unchanged
};

// The songs, made once for all tests; lame makes the MP3 when installed.
struct Media {
  TempDir dir;
  std::vector<std::int16_t> toneSamples = NoiseSamples(ToneFrames, 7);
  std::map<std::string, Expectation> playable;
  bool haveMp3 = false;

  Media() {
    fixtures::writeModule(dir.file("song.mod"), fixtures::buildMod(ShortSong("korvalen short")));
    fixtures::writeModule(dir.file("LOUD.MOD"), fixtures::buildMod(ShortSong("upper case")));
    fixtures::writeModule(dir.file("untitled.mod"), fixtures::buildMod(ShortSong("")));
    dir.write("tone.wav", WavFile(toneSamples));
    dir.write("notes.txt", Bytes(100, 'x'));
    dir.write("junk.xm", fixtures::junk(3000));
    dir.write("empty.wav", {});
    playable["song.mod"] = {"korvalen short (2 orders)", ShortSongFrames};
    playable["LOUD.MOD"] = {"upper case (2 orders)", ShortSongFrames};
    playable["untitled.mod"] = {"untitled.mod (2 orders)", ShortSongFrames};
    playable["tone.wav"] = {"tone.wav (00:00)", ToneFrames, true};
    const std::string command =
        "lame --quiet -b 128 '" + dir.file("tone.wav") + "' '" + dir.file("tone.mp3") + "' 2>/dev/null";
    haveMp3 = access("/usr/bin/lame", X_OK) == 0 && std::system(command.c_str()) == 0;
    // The encoder's delay and padding may or may not be cut by the decoder.
    if (haveMp3) playable["tone.mp3"] = {"tone.mp3 (00:00)", ToneFrames - 1152};
  }
};

const Media& media() {
  static const Media m;
  return m;
}

struct WavContent {
  int format = 0, channels = 0, rate = 0, bits = 0;
  std::vector<std::int16_t> samples;
};

std::uint32_t GetLE(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) value |= std::uint32_t(bytes[at + i]) << (8 * i);
  return value;
}

// The fmt facts and the data chunk of a RIFF WAVE file; nullopt when the
// file is missing or its chunks do not fit.
std::optional<WavContent> ReadWav(const std::string& path) {
  const Bytes bytes = fixtures::readFile(path);
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
    return std::nullopt;
  if (GetLE(bytes, 4, 4) != bytes.size() - 8) return std::nullopt;
  WavContent wav;
  bool haveData = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
    const std::size_t size = GetLE(bytes, at + 4, 4);
    if (at + 8 + size > bytes.size()) return std::nullopt;
    if (id == "fmt " && size >= 16) {
      wav.format = int(GetLE(bytes, at + 8, 2));
      wav.channels = int(GetLE(bytes, at + 10, 2));
      wav.rate = int(GetLE(bytes, at + 12, 4));
      wav.bits = int(GetLE(bytes, at + 22, 2));
    } else if (id == "data") {
      for (std::size_t i = 0; i + 1 < size; i += 2) wav.samples.push_back(std::int16_t(GetLE(bytes, at + 8 + i, 2)));
      haveData = true;
    }
    at += 8 + size + (size & 1);
  }
  if (!haveData) return std::nullopt;
  return wav;
}

// --- Playing into a WAV file ---------------------------------------------------

struct OutCase {
  const char* name;
  std::vector<std::string> files;  // names in the media folder; those not playable must be refused
};

void PrintTo(const OutCase& c, std::ostream* os) { *os << c.name; }

// What the tool writes for one playable song played alone: each song's own
// frames, the reference for the songs played together.
const std::vector<std::int16_t>& Alone(const std::string& file) {
  static std::map<std::string, std::vector<std::int16_t>> rendered;
  auto& samples = rendered[file];
  if (samples.empty()) {
    TempDir outDir;
    const ToolRun run = RunTool({"--out", outDir.file("alone.wav"), media().dir.file(file)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (const std::optional<WavContent> wav = ReadWav(outDir.file("alone.wav"))) samples = wav->samples;
  }
  return samples;
}

class PlayIntoFile : public testing::TestWithParam<OutCase> {};

TEST_P(PlayIntoFile, PlaysGoodFilesInOrderAndNamesTheOthers) {
  const Media& m = media();
  std::vector<std::string> files;
  for (const auto& file : GetParam().files)
    if (file != "tone.mp3" || m.haveMp3) files.push_back(file);

  TempDir outDir;
  const std::string outPath = outDir.file("out.wav");
  std::vector<std::string> args = {"--out", outPath};
  for (const auto& file : files) args.push_back(m.dir.file(file));
  const ToolRun run = RunTool(args);

  std::string expectedOut;
  std::vector<std::int16_t> expectedSamples;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto song = m.playable.find(files[i]);
    if (song == m.playable.end()) {
      ++refused;
      EXPECT_TRUE(Contains(run.err, m.dir.file(files[i]) + ": cannot be played")) << run.err;
      continue;
    }
    expectedOut += "Playing " + std::to_string(i + 1) + "/" + std::to_string(files.size()) + ": " +
                   song->second.line + "\n";
    const auto& alone = Alone(files[i]);
    EXPECT_GE(alone.size() / 2, song->second.minFrames) << files[i];
    if (song->second.verbatim) {
      EXPECT_TRUE(alone == m.toneSamples) << files[i] << " is not passed unchanged";
    }
    expectedSamples.insert(expectedSamples.end(), alone.begin(), alone.end());
  }
  EXPECT_EQ(run.exitCode, refused ? 1 : 0) << run.err;
  EXPECT_EQ(run.out, expectedOut);
  EXPECT_EQ(std::size_t(std::count(run.err.begin(), run.err.end(), '\n')), refused) << run.err;

  // Without any sound there is no file to write.
  if (expectedSamples.empty()) {
    EXPECT_NE(access(outPath.c_str(), F_OK), 0) << "nothing played, yet " << outPath << " was made";
    return;
  }
  const std::optional<WavContent> wav = ReadWav(outPath);
  ASSERT_TRUE(wav) << outPath << " is missing or no WAV file";
  EXPECT_EQ(wav->format, 1);
  EXPECT_EQ(wav->channels, 2);
  EXPECT_EQ(wav->rate, Rate);
  EXPECT_EQ(wav->bits, 16);
  // The songs follow each other whole, with nothing between them.
  EXPECT_EQ(wav->samples.size() / 2, expectedSamples.size() / 2);
  EXPECT_TRUE(wav->samples == expectedSamples) << "the output is not the songs back to back";
}

INSTANTIATE_TEST_SUITE_P(
    Songs, PlayIntoFile,
    testing::Values(OutCase{"modules_and_streams", {"song.mod", "tone.wav", "tone.mp3", "untitled.mod"}},
                    OutCase{"missing_file_among_good_ones", {"song.mod", "missing.xm", "tone.wav"}},
                    // The extension decides, in any letter case; content the
                    // decoders refuse is named like a missing file.
                    OutCase{"unknown_kinds_and_bad_content",
                            {"notes.txt", "LOUD.MOD", "junk.xm", "empty.wav", "tone.wav", "missing"}},
                    OutCase{"nothing_plays", {"missing.mp3", "notes.txt"}}),
    [](const testing::TestParamInfo<OutCase>& info) { return std::string(info.param.name); });

// --start: the first file is heard from that point on, to its end; the
// others whole. Past its end, the first file plays nothing.
TEST(PlayTool, StartsTheFirstFileWhereAsked) {
  const Media& m = media();
  const std::vector<std::int16_t>& tone = Alone("tone.wav");
  const std::vector<std::int16_t>& song = Alone("song.mod");
  ASSERT_GT(tone.size(), 2u * 4410);
  struct Case {
    std::string start;
    std::size_t frame;
  };
  for (const Case& c : {Case{"0.1", 4410}, Case{"--start=0.05", 2205}, Case{"3600", tone.size() / 2}}) {
    SCOPED_TRACE(c.start);
    TempDir outDir;
    std::vector<std::string> args = {"--out", outDir.file("out.wav")};
    if (c.start.rfind("--", 0) == 0) {
      args.push_back(c.start);
    } else {
      args.push_back("--start");
      args.push_back(c.start);
    }
    args.push_back(m.dir.file("tone.wav"));
    args.push_back(m.dir.file("song.mod"));
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::optional<WavContent> wav = ReadWav(outDir.file("out.wav"));
    ASSERT_TRUE(wav);
    std::vector<std::int16_t> expected(tone.begin() + std::ptrdiff_t(2 * c.frame), tone.end());
    expected.insert(expected.end(), song.begin(), song.end());
    EXPECT_TRUE(wav->samples == expected) << "heard " << wav->samples.size() / 2 << " frames, not "
                                          << expected.size() / 2;
  }
}

// Each file that does not play is named with its reason: the file system's
// when the name is no file, the format only for a file that is there.
TEST(PlayTool, TellsWhyAFileDoesNotPlay) {
  TempDir dir;
  const std::string folder = dir.file("album.d");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string notes = dir.write("notes.txt", fixtures::Bytes(100, 'x'));
  struct Case {
    std::string path, reason;
  };
  const std::vector<Case> cases = {{dir.file("missing"), "No such file or directory"},
                                   {dir.file("missing.xyz"), "No such file or directory"},
                                   {folder, "it is a folder"},
                                   {notes, "not a kind of file the player knows (669, "}};
  TempDir outDir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ToolRun run = RunTool({"--out", outDir.file("out.wav"), c.path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(Contains(run.err, c.path + ": cannot be played: " + c.reason)) << run.err;
  }
}

TEST(PlayTool, UnwritableOutputFileFails) {
  const std::string outPath = media().dir.file("no-such-folder/out.wav");
  const ToolRun run = RunTool({"--out", outPath, media().dir.file("tone.wav")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, outPath)) << run.err;
  EXPECT_EQ(run.out, "");
}

// A full disk: the songs play, and the tool says that the file could not be
// written, and fails.
TEST(PlayTool, AFullDiskFailsTheOutput) {
  const ToolRun run = RunTool({"--out", "/dev/full", media().dir.file("song.mod")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Playing 1/1: korvalen short (2 orders)\n");
  EXPECT_EQ(run.err, std::string("korvalen-play: /dev/full: cannot write the WAV file: ") + std::strerror(ENOSPC) + "\n");
}

// The output never costs the user a file: a file to play, a file that is not
// a WAV file, or an old WAV file when nothing could be played stays as it
// was, byte for byte; a WAV file that is replaced keeps its permissions, and
// nothing is left beside it.
TEST(PlayTool, TheOutputFileIsReplacedOnlyByACompleteOne) {
  const Media& m = media();
  const Bytes oldWav = WavFile(NoiseSamples(100, 9));
  // Refused: named as the output that is not written, and nothing plays.
  enum class Outcome { Refused, NothingPlayed, Replaced };
  struct Case {
    const char* name;
    std::string out;                 // in the case's folder
    std::optional<Bytes> before;     // what is there before, if anything
    std::vector<std::string> files;  // in the case's folder when they start with "./", else the media's
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"output_is_the_input", "keep.wav", oldWav, {"./keep.wav"}, Outcome::Refused},
      {"output_is_a_later_input", "keep.wav", oldWav, {"song.mod", "./keep.wav"}, Outcome::Refused},
      {"output_is_an_mp3", "song.mp3", fixtures::junk(5000), {"song.mod"}, Outcome::Refused},
      {"nothing_could_be_played", "old.wav", oldWav, {"missing.xm"}, Outcome::NothingPlayed},
      {"nothing_there_and_nothing_played", "new.wav", std::nullopt, {"missing.xm"}, Outcome::NothingPlayed},
      {"old_wav_replaced", "old.wav", oldWav, {"song.mod"}, Outcome::Replaced},
      {"empty_file_replaced", "empty.wav", Bytes(), {"song.mod"}, Outcome::Replaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file(c.out);
    if (c.before) {
      dir.write(c.out, *c.before);
      ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    }
    std::vector<std::string> args = {"--out", out};
    for (const std::string& file : c.files)
      args.push_back(file.rfind("./", 0) == 0 ? dir.file(file.substr(2)) : m.dir.file(file));
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, c.outcome == Outcome::Replaced ? 0 : 1) << run.err;
    if (c.outcome == Outcome::Refused) {
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(Contains(run.err, out + ": ")) << run.err;
    }
    if (c.outcome == Outcome::Replaced) {
      const std::optional<WavContent> wav = ReadWav(out);
      ASSERT_TRUE(wav);
      EXPECT_TRUE(wav->samples == Alone("song.mod"));
      struct stat st {};
      ASSERT_EQ(stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else if (c.before) {
      EXPECT_TRUE(fixtures::readFile(out) == *c.before) << out << " was changed";
    } else {
      EXPECT_NE(access(out.c_str(), F_OK), 0) << out << " was made";
    }
    // Only the files that were there before are left in the folder.
    const auto left = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(left, c.before ? 1 : 0);
  }
}

// --- Game music packages -------------------------------------------------------

// A package is played through its module, extracted into a private folder in
// $TMPDIR that is gone when the tool ends: at the end of the files and when
// a signal stops it.
TEST(PlayTool, PlaysAPackageAndLeavesNothingInTmpDir) {
  TempDir dir, tmp;
  fixtures::PackageLayout layout;
  layout.module = fixtures::buildMod(ShortSong("korvalen short"));
  const std::string package = dir.write("Short.UMX", fixtures::buildPackage(layout).bytes);
  fixtures::RunOptions options;
  options.environment = {"SDL_AUDIODRIVER=dummy", "TMPDIR=" + tmp.path().string()};
  const ToolRun run = fixtures::RunProgram(KORVALEN_PLAY_TOOL, {"--out", dir.file("out.wav"), package}, options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Playing 1/1: korvalen short (2 orders)\n");
  EXPECT_EQ(run.err, "");
  const std::optional<WavContent> wav = ReadWav(dir.file("out.wav"));
  ASSERT_TRUE(wav);
  EXPECT_TRUE(wav->samples == Alone("song.mod")) << "the package does not sound like its module";
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // A broken package is named with the reason.
  Bytes broken = fixtures::buildPackage(layout).bytes;
  fixtures::setLE32(broken, fixtures::PackageImportOffsetAt, std::uint32_t(broken.size() + 1));
  const std::string brokenPath = dir.write("broken.umx", broken);
  const ToolRun refused = fixtures::RunProgram(KORVALEN_PLAY_TOOL, {"--out", dir.file("out.wav"), brokenPath}, options);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "korvalen-play: " + brokenPath + ": cannot be played: Stream read error\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  // Stopped by SIGTERM during a module of 7.68 s.
  layout.module = fixtures::tinyMod();
  const std::string longPackage = dir.write("long.umx", fixtures::buildPackage(layout).bytes);
  options.whileRunning = [](pid_t pid, const std::string& stdoutPath) {
    WaitForLine(stdoutPath);
    kill(pid, SIGTERM);
  };
  const ToolRun stopped = fixtures::RunProgram(KORVALEN_PLAY_TOOL, {longPackage}, options);
  EXPECT_EQ(stopped.exitCode, 128 + SIGTERM) << stopped.err;
  EXPECT_EQ(stopped.out, "Playing 1/1: korvalen square (2 orders)\n");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// --- The sound device ----------------------------------------------------------

TEST(PlayTool, PlaysInRealTimeOnTheDummyDevice) {
  const Media& m = media();
  const ToolRun run = RunTool({m.dir.file("tone.wav"), m.dir.file("song.mod")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Playing 1/2: tone.wav (00:00)\nPlaying 2/2: korvalen short (2 orders)\n");
  EXPECT_EQ(run.err, "");
}

TEST(PlayTool, SaysClearlyWhenNoSoundDeviceOpens) {
  const ToolRun run = RunTool({media().dir.file("tone.wav")}, {"no-such-driver"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, "no sound device could be opened")) << run.err;
  EXPECT_TRUE(Contains(run.err, "--out")) << run.err;
  EXPECT_TRUE(Contains(run.err, "SDL_AUDIODRIVER")) << run.err;
}

TEST(PlayTool, TerminationSignalEndsPlayback) {
  TempDir dir;
  const std::string path = dir.write("long.wav", WavFile(NoiseSamples(Rate * 2, 3)));
  RunSettings settings;
  settings.terminateWhenPlaying = true;
  const ToolRun run = RunTool({path, path}, settings);
  // Without the signal both songs would play, 4 s, and the exit code be 0.
  EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
  EXPECT_EQ(run.out, "Playing 1/2: long.wav (00:02)\n");
}

// --- Command line --------------------------------------------------------------

TEST(PlayTool, HelpDocumentsOptionsKindsAndKeys) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("Usage: korvalen-play [OPTION]... FILE...\n", 0), 0u) << run.out;
  for (const char* part : {"--out FILE.wav", "--start SECONDS", "Tracker modules:", " 669 ", " xm",
                           "MP3: mp3", "FLAC: flac", "Opus: opus", "WavPack: wv", "space", "Left", "Right",
                           "SDL_AUDIODRIVER"})
    EXPECT_TRUE(Contains(run.out, part)) << part;
}

// The version alone, as the manual page's maker and scripts read it; no
// file is needed for it.
TEST(PlayTool, VersionIsOneLineOfNameAndVersion) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "korvalen-play " KORVALEN_VERSION "\n");
}

TEST(PlayTool, UsageErrorsExitWithTwo) {
  TempDir dir;
  const std::string outPath = dir.file("out.wav");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--out"},
      {"--out", outPath},
      {"--out="},
      {"--volume", "3", media().dir.file("tone.wav")},
      {"--start", media().dir.file("tone.wav")},
      {"--start", "-1", media().dir.file("tone.wav")},
      {"--start=1e3", media().dir.file("tone.wav")},
      {"--start", "1.2.3", media().dir.file("tone.wav")},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(run.err, "Usage: korvalen-play [--out FILE.wav] [--start SECONDS] FILE...")) << run.err;
    EXPECT_NE(access(outPath.c_str(), F_OK), 0) << "a usage error wrote the output file";
  }
}

}  // namespace

// --- What it loads ------------------------------------------------------------

namespace {

// The shared objects the dynamic loader opened for the run, as LD_DEBUG=files
// tells them on stderr ("file=NAME [0];  needed by ..." or "dynamically
// loaded by ...").
std::set<std::string> LoadedFiles(const std::string& loaderLog) {
  std::set<std::string> files;
  for (std::size_t at = loaderLog.find("file="); at != std::string::npos; at = loaderLog.find("file=", at + 1)) {
    const std::size_t start = at + 5;
    const std::size_t end = loaderLog.find_first_of(" \t\n", start);
    files.insert(std::filesystem::path(loaderLog.substr(start, end - start)).filename().string());
  }
  return files;
}

bool AnyStartsWith(const std::set<std::string>& files, const std::string& prefix) {
  return std::any_of(files.begin(), files.end(), [&](const std::string& file) { return file.rfind(prefix, 0) == 0; });
}

// Only what the files need is loaded: no audio module to answer --help,
// --version or a usage error (only --help asks libopenmpt for the module
// formats it lists); writing a file, the decoder module of each file's
// family, and never the sound device's.
TEST(PlayTool, LoadsOnlyTheModulesTheRunNeeds) {
  TempDir dir;
  const std::string out = dir.file("out.wav");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> loaded;  // modules that must be loaded, all others must not
    bool listsFormats = false;        // libopenmpt tells its formats
  };
  const std::vector<Case> cases = {
      {{"--help"}, {}, true},
      {{"--version"}, {}},
      {{"--volume", "3", media().dir.file("tone.wav")}, {}},
      {{"--out", out, media().dir.file("tone.wav")}, {"korvalen-audio-sndfile.so"}},
      {{"--out", out, media().dir.file("song.mod")}, {"korvalen-audio-openmpt.so"}},
  };
  const std::vector<std::string> modules = {"korvalen-audio-sndfile.so", "korvalen-audio-mpg123.so",
                                            "korvalen-audio-openmpt.so", "korvalen-audio-sdl.so"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fixtures::RunOptions options;
    options.environment = {"SDL_AUDIODRIVER=dummy", "LD_DEBUG=files"};
    const ToolRun run = fixtures::RunProgram(KORVALEN_PLAY_TOOL, c.args, options);
    const std::set<std::string> files = LoadedFiles(run.err);
    ASSERT_TRUE(files.count("libc.so.6")) << "no loader log: " << run.err;
    for (const std::string& module : modules) {
      const bool wanted = std::find(c.loaded.begin(), c.loaded.end(), module) != c.loaded.end();
      EXPECT_EQ(files.count(module) == 1, wanted) << module;
    }
    EXPECT_FALSE(AnyStartsWith(files, "libSDL2"));
    if (c.loaded.empty()) {
      EXPECT_FALSE(AnyStartsWith(files, "libsndfile"));
      if (!c.listsFormats) {
        EXPECT_FALSE(AnyStartsWith(files, "libopenmpt"));
      }
    }
  }
}

}  // namespace
