// The format of a file: by the extension after the last "." of its name, in
// any letter case, else by its first bytes; the modules' extensions as the
// module library reports them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/ModuleFixtures.h"
#include "FormatRegistry.h"

namespace {

namespace fs = std::filesystem;
using formats::FormatByName;
using formats::FormatOf;

std::string RowName(const formats::Format* format) { return format ? std::string(format->name) : "(none)"; }

TEST(FormatRegistry, ByTheExtensionOfTheFileName) {
  struct Case {
    std::string path;
    std::string row;
  };
  const std::vector<Case> cases = {
      {"a.xm", "Tracker modules"},       {"SONG.XM", "Tracker modules"},     {"/m/b.Mod", "Tracker modules"},
      {"c.s3m", "Tracker modules"},      {"f.MO3", "Tracker modules"},       {"g.669", "Tracker modules"},
      {"h.med", "Tracker modules"},      {"i.stm", "Tracker modules"},       {"j.ult", "Tracker modules"},
      {"k.mp3", "MP3"},                  {"l.WaV", "WAV"},                   {"m.umx", "Game music packages"},
      {"M.UMX", "Game music packages"},  {"n.flac", "FLAC"},                 {"o.ogg", "Ogg Vorbis"},
      {"p.opus", "Opus"},                {"q.AIFF", "AIFF"},                 {"r.m4a", "MPEG-4 audio"},
      {"s.wv", "WavPack"},               {"t.ape", "Monkey's Audio"},        {"u.mpc", "Musepack"},
      {"v.tta", "TTA"},                  {"w.wma", "Windows Media audio"},   {"/x.umx/song", "(none)"},
      {"/dir.it/song", "(none)"},        {"song", "(none)"},                 {"song.", "(none)"},
      {"", "(none)"},                    {"song.xm.txt", "(none)"},          {"song.txt.xm", "Tracker modules"},
      {".xm", "Tracker modules"},        {"song.xmx", "(none)"},             {"cover.jpg", "(none)"},
      {"album.cue", "(none)"},           {"song.\xC3\x8Dt", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RowName(FormatByName(c.path)), c.row);
  }
  EXPECT_TRUE(FormatByName("m.umx")->package);
  EXPECT_EQ(FormatByName("k.mp3")->decoder, formats::DecoderFamily::Mpeg);
}

// The module library of the system reads far more than the six formats of
// old; every one of them is a module here, and none that another row holds.
TEST(FormatRegistry, ModuleExtensionsComeFromTheModuleLibrary) {
  const std::vector<std::string> modules = formats::ExtensionsOf(formats::ModuleFormat());
  for (const char* extension : {"669", "amf", "dbm", "digi", "dsym", "dtm", "far", "gdm", "imf", "j2b", "mdl",
                                "med", "mmcmp", "oxm", "psm", "ptm", "st26", "stm", "stx", "ult", "wow", "xm", "it"})
    EXPECT_NE(std::find(modules.begin(), modules.end(), extension), modules.end()) << extension;
  EXPECT_EQ(std::find(modules.begin(), modules.end(), "umx"), modules.end());
  const std::vector<std::string> all = formats::AllExtensions();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

class FormatByContent : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("korvalen-format-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path dir_;
};

// Names without a known extension are told by their first bytes; what is no
// audio stays unknown.
TEST_F(FormatByContent, NamesWithoutAKnownExtension) {
  using namespace std::string_literals;
  struct Case {
    std::string name, bytes, row;
  };
  const fixtures::Bytes mod = fixtures::tinyMod();
  const std::vector<Case> cases = {
      {"mod.songname", std::string(mod.begin(), mod.end()), "Tracker modules"},
      {"download", "RIFF\x24\0\0\0WAVEfmt "s, "WAV"},
      {"a", "fLaC\0\0\0\x22"s, "FLAC"},
      {"b", "OggS\0\x02"s + std::string(22, '\0') + "\x01vorbis"s, "Ogg Vorbis"},
      {"c", "OggS\0\x02"s + std::string(22, '\0') + "OpusHead"s, "Opus"},
      {"d", "OggS\0\x02"s + std::string(22, '\0') + "\x80theora"s, "(none)"},
      {"e", "\0\0\0\x20" "ftypM4A "s, "MPEG-4 audio"},
      {"f", "FORM\0\0\0\0AIFC"s, "AIFF"},
      {"g", "wvpk\0\0\0\0"s, "WavPack"},
      {"h", "ID3\x04\0\0\0\0\0\0"s, "MP3"},
      {"i", "\xFF\xFB\x90\x64"s, "MP3"},
      {"j", "\xFF\xF1\x50\x80"s, "MPEG-4 audio"},
      {"notes", "These are the liner notes of the album.\n", "(none)"},
      {"picture", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "(none)"},
      {"empty", "", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RowName(FormatOf(Write(c.name, c.bytes))), c.row);
  }
  // A known extension decides without reading: a text named .xm is a module
  // to the registry (its decoder refuses it).
  EXPECT_EQ(RowName(FormatOf(Write("notes.xm", "text"))), "Tracker modules");
}

// Only a regular file is read: a named pipe would block the reader for ever.
TEST_F(FormatByContent, NoFileIsNoFormat) {
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FormatOf(fifo), nullptr);
  EXPECT_EQ(FormatOf(dir_.string()), nullptr);
  EXPECT_EQ(FormatOf((dir_ / "missing").string()), nullptr);
}

}  // namespace
