// Packages made outside the project (from the shared corpus; skipped when it
// is absent): a game's music package whose module the decoder plays exactly
// as it plays the package itself, the server stubs that hold empty modules,
// and a broken package.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/MpegFixtures.h"
#include "MusicPackage.h"

namespace {

using fixtures::Bytes;

const std::string Corpus = std::string(KORVALEN_CORPUS_DIR) + "/umx";

struct ModuleDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};
using Module = std::unique_ptr<openmpt_module, ModuleDeleter>;

Module Load(const Bytes& bytes) {
  return Module(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr));
}

// The first `seconds` of the module at 44100 Hz, 16-bit stereo, without
// dither (the decoder's own draws on a randomly seeded generator).
std::vector<std::int16_t> Render(openmpt_module* module, int seconds) {
  if (!openmpt_module_ctl_set_integer(module, "dither", 0)) return {};
  std::vector<std::int16_t> samples(std::size_t(44100) * 2 * std::size_t(seconds));
  std::size_t frames = 0;
  while (frames < samples.size() / 2) {
    const std::size_t got = openmpt_module_read_interleaved_stereo(module, 44100, samples.size() / 2 - frames,
                                                                   samples.data() + 2 * frames);
    if (got == 0) break;
    frames += got;
  }
  samples.resize(frames * 2);
  return samples;
}

TEST(PackageCorpus, TheGamesModuleSoundsAsThePackageDoes) {
  const std::string package = Corpus + "/gh-gmdx-vrsd-fork/MJ12_Music.umx";
  if (!std::filesystem::exists(package)) GTEST_SKIP() << package << " is absent";
  fixtures::TempDir dir;
  const std::string result = playback::ExtractPackageModule(package, dir.path().string() + "/");
  ASSERT_EQ(result, dir.file("mj12_music.it"));
  const Bytes module = fixtures::readFile(result);
  ASSERT_GE(module.size(), 4u);
  EXPECT_EQ(std::string(module.begin(), module.begin() + 4), "IMPM");

  const Module extracted = Load(module);
  ASSERT_TRUE(extracted) << "the decoder does not load the module";
  const Module whole = Load(fixtures::readFile(package));
  ASSERT_TRUE(whole) << "the decoder does not load the package";
  const std::vector<std::int16_t> fromModule = Render(extracted.get(), 20);
  EXPECT_EQ(fromModule.size(), std::size_t(44100) * 2 * 20);
  EXPECT_TRUE(fromModule == Render(whole.get(), 20)) << "the module extracted differs from the one in the package";
}

// The server stubs carry an empty module of the format named; the broken
// package's module would end before it starts.
TEST(PackageCorpus, StubsGiveEmptyModulesAndTheBrokenPackageFails) {
  if (!std::filesystem::exists(Corpus)) GTEST_SKIP() << Corpus << " is absent";
  struct Case {
    std::string package, module;
  };
  const std::vector<Case> stubs = {{"Credits.umx", "credits.it"},
                                   {"Foregone.umx", "foregone.it"},
                                   {"Mech8.umx", "mech8.s3m"},
                                   {"Run.umx", "run.it"}};
  fixtures::TempDir dir;
  const std::string folder = dir.path().string() + "/";
  for (const Case& c : stubs) {
    SCOPED_TRACE(c.package);
    const std::string result = playback::ExtractPackageModule(Corpus + "/gh-ut-server/" + c.package, folder);
    EXPECT_EQ(result, folder + c.module);
    EXPECT_EQ(std::filesystem::file_size(result), 0u);
  }
  EXPECT_THROW(playback::ExtractPackageModule(Corpus + "/gh-libxmp/f/load_umx_invalid_objname.umx", folder),
               playback::PackageError);
}

}  // namespace
