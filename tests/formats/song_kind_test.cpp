// The kind of a song by its name: the extension after the last "." of the
// file name, in any letter case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SongKind.h"

namespace {

using playback::SongKind;

// Runs one table of paths through KindOf and IsPackageName, so both answers are checked for the
// same name; a package name has the kind Unknown, and only IsPackageName tells it apart.
TEST(SongKind, ByTheExtensionOfTheFileName) {
  struct Case {
    std::string path;
    SongKind kind;
    bool package;
  };
  const std::vector<Case> cases = {
      {"a.xm", SongKind::Module, false},         {"SONG.XM", SongKind::Module, false},
      {"/m/b.Mod", SongKind::Module, false},     {"c.s3m", SongKind::Module, false},
      {"d.it", SongKind::Module, false},         {"e.mtm", SongKind::Module, false},
      {"f.MO3", SongKind::Module, false},        {"g.mp3", SongKind::Mp3, false},
      {"h.WaV", SongKind::Wav, false},           {"i.umx", SongKind::Unknown, true},
      {"I.UMX", SongKind::Unknown, true},        {"/x.umx/song", SongKind::Unknown, false},
      {"/dir.it/song", SongKind::Unknown, false}, {"song", SongKind::Unknown, false},
      {"song.", SongKind::Unknown, false},       {"", SongKind::Unknown, false},
      {"song.xm.txt", SongKind::Unknown, false}, {"song.txt.xm", SongKind::Module, false},
      {".xm", SongKind::Module, false},          {"song.xmx", SongKind::Unknown, false},
      {"song.umx2", SongKind::Unknown, false},   {"song.\xC3\x8Dt", SongKind::Unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(playback::KindOf(c.path), c.kind);
    EXPECT_EQ(playback::IsPackageName(c.path), c.package);
  }
}

}  // namespace
