// Modules of the less common tracker formats, made outside the project (the
// shared corpus; skipped when it is absent): each is a module to the format
// registry by its name and, renamed the Amiga way ("med.songname"), by its
// first bytes; it opens through the song opener with the title libopenmpt
// reads in it, and its first seconds, as the layer hands them to a device,
// are libopenmpt's own rendering of the file, sample for sample.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/ManualOutput.h"
#include "../support/ModuleRendering.h"
#include "../support/MpegFixtures.h"
#include "FormatRegistry.h"
#include "Sndlib.h"
#include "SongOpener.h"

namespace {

using namespace std::chrono_literals;
using Samples = std::vector<std::int16_t>;

// How much of each song is compared: the whole song when it is shorter.
constexpr std::size_t PrefixFrames = 10 * 44100;

// The corpus folders of the formats beyond MOD, XM, S3M, IT, MTM and MO3.
const char* const Folders[] = {"669", "amf",  "dbm", "digi", "dsym", "dtm", "far", "gdm",  "imf", "j2b", "mdl",
                               "med", "mmcmp", "oxm", "psm", "ptm", "st26", "stm", "stx", "ult", "wow"};

// Files that libopenmpt opens and gives no sound at all, so that the player
// plays nothing of them either: "longest.med" has 256 orders and not one
// pattern (libopenmpt reports no duration).
const char* const Soundless[] = {"longest.med"};

bool IsSoundless(const std::filesystem::path& file) {
  return std::find(std::begin(Soundless), std::end(Soundless), file.filename().string()) != std::end(Soundless);
}

struct ModuleDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};

// The module's title as libopenmpt reads it; nothing when libopenmpt does
// not open the file.
std::optional<std::string> LibopenmptTitle(const fixtures::Bytes& bytes) {
  const std::unique_ptr<openmpt_module, ModuleDeleter> module(
      openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                         openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr));
  if (!module) return std::nullopt;
  const char* value = openmpt_module_get_metadata(module.get(), "title");
  if (!value) return std::string();
  std::string title(value);
  openmpt_free_string(value);
  return title;
}

// Where two sample sequences part, for a failure message.
std::string FirstDifference(const Samples& got, const Samples& expected) {
  const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (a == got.end() && b == expected.end()) return "none";
  return "frame " + std::to_string((a - got.begin()) / 2) + " of " + std::to_string(got.size() / 2) + " (expected " +
         std::to_string(expected.size() / 2) + ")";
}

// "med.Jarre-Like" for ".../Jarre-Like.MED": the format's name first, as
// Amiga users name their modules, so that the name tells nothing.
std::string AmigaName(const std::string& folder, const std::filesystem::path& file) {
  return folder + "." + file.stem().string();
}

class ModuleCorpus : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
  void TearDown() override { SND_Free(); }

  // The files of the format's folder, sorted; none when the corpus or the
  // folder is absent (the test then skips).
  std::vector<std::filesystem::path> Files() const {
    const std::filesystem::path root(KORVALEN_CORPUS_DIR);
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(root / GetParam())) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / GetParam()))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

  // The song's first PrefixFrames frames as the output is given them, or
  // the whole song when it ends before; false when it neither did within
  // a minute.
  static bool Heard(fixtures::ManualOutput& output, SND_HANDLE song, Samples& heard) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (heard.size() / 2 < PrefixFrames && !SND_ChannelHasEnded(song)) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (output.render(1024, &heard) < 1024) std::this_thread::sleep_for(1ms);
    }
    heard.resize(std::min(heard.size(), PrefixFrames * 2));
    return true;
  }
};

TEST_P(ModuleCorpus, EveryFileIsAModuleAndPlaysAsLibopenmptRendersIt) {
  const std::filesystem::path root(KORVALEN_CORPUS_DIR);
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "no corpus at " << root;
  const std::vector<std::filesystem::path> files = Files();
  if (files.empty()) GTEST_SKIP() << "the corpus at " << root << " has no " << GetParam() << " folder";

  auto manual = std::make_unique<fixtures::ManualOutput>();
  fixtures::ManualOutput& output = *manual;
  ASSERT_NE(SND_InitOutput(std::move(manual)), 0);
  ASSERT_NE(SND_Start(), 0);
  fixtures::TempDir dir;
  for (const std::filesystem::path& file : files) {
    const std::string path = file.string();
    SCOPED_TRACE(path);
    const fixtures::Bytes bytes = fixtures::readFile(path);
    const std::optional<std::string> title = LibopenmptTitle(bytes);
    ASSERT_TRUE(title) << "libopenmpt does not open it";

    EXPECT_EQ(formats::FormatByName(path), &formats::ModuleFormat()) << "not a module by its name";
    const std::string renamed = dir.write(AmigaName(GetParam(), file), bytes);
    ASSERT_EQ(formats::FormatByName(renamed), nullptr) << "the new name still tells the format";
    EXPECT_EQ(formats::FormatOf(renamed), &formats::ModuleFormat()) << "not a module by its content";

    // Opened by its own name and by its content alike: a module, named by
    // its title.
    const std::string name = title->empty() ? playback::NoSongName : *title;
    const playback::OpenOutcome unnamed = playback::OpenSong(renamed, renamed, false);
    if (unnamed.song) {
      EXPECT_EQ(unnamed.song->kind, playback::SongKind::Module);
      EXPECT_EQ(unnamed.song->songName, name);
      playback::FreeSong(unnamed.song->handle, unnamed.song->kind);
    } else {
      ADD_FAILURE() << "the renamed copy did not open: " << SND_ErrorGetText();
    }
    const playback::OpenOutcome opened = playback::OpenSong(path, path, false);
    if (!opened.song) {
      ADD_FAILURE() << "did not open: " << SND_ErrorGetText();
      continue;
    }
    const playback::OpenedSong& song = *opened.song;
    EXPECT_EQ(song.kind, playback::SongKind::Module);
    EXPECT_EQ(song.songName, name);
    EXPECT_EQ(song.tags.title, *title);

    Samples heard;
    ASSERT_NE(playback::StartSong(song.handle, song.kind), 0);
    const bool played = Heard(output, song.handle, heard);
    playback::FreeSong(song.handle, song.kind);
    ASSERT_TRUE(played) << "the song neither ended nor played " << PrefixFrames << " frames";
    const Samples expected = fixtures::LibopenmptRendering(bytes, PrefixFrames);
    EXPECT_EQ(expected.empty(), IsSoundless(file)) << "libopenmpt's rendering is empty, or has sound after all";
    EXPECT_TRUE(heard == expected) << "the output parts from libopenmpt's rendering at "
                                   << FirstDifference(heard, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, ModuleCorpus, testing::ValuesIn(Folders),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string("f") + info.param; });

}  // namespace
