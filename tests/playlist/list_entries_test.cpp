// Lists as other players write them: comments and #EXTINF in .m3u and
// .m3u8, names relative to the list's folder, file:// URIs, a byte order
// mark, CR LF, and .pls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListEntries.h"

namespace {

using namespace playlist;

std::ostream& operator<<(std::ostream& out, const ListedSong& song) {
  return out << '{' << song.name << ", " << song.title << ", " << song.lengthMs << '}';
}

TEST(ListedSongs, AsPlayersWriteThem) {
  struct Case {
    const char* what;
    ListKind kind;
    std::string text;
    std::vector<ListedSong> songs;
  };
  const Case cases[] = {
      {"plain names, absolute and relative", ListKind::M3u, "/a/one.mp3\r\ntwo.ogg\r\nsub/three.flac\r\n",
       {{"/a/one.mp3", "", -1}, {"/lists/two.ogg", "", -1}, {"/lists/sub/three.flac", "", -1}}},
      {"extended m3u (Audacious, VLC)", ListKind::M3u,
       "#EXTM3U\n#EXTINF:215,Artist - Song One\n/music/01.mp3\n#EXTINF:-1,Stream\n02.mp3\n",
       {{"/music/01.mp3", "Artist - Song One", 215000}, {"/lists/02.mp3", "Stream", -1}}},
      {"comments other than EXTINF pass by", ListKind::M3u8, "#EXTM3U\n#PLAYLIST:Mine\n# a note\n\n/x.mp3\n",
       {{"/x.mp3", "", -1}}},
      {"EXTINF without a title, with a fraction", ListKind::M3u8, "#EXTINF:3.5\n/x.mp3\n", {{"/x.mp3", "", 3500}}},
      {"an EXTINF goes with the next name only", ListKind::M3u, "#EXTINF:10,First\n/a.mp3\n/b.mp3\n",
       {{"/a.mp3", "First", 10000}, {"/b.mp3", "", -1}}},
      {"a title holding commas", ListKind::M3u8, "#EXTINF:7,A, B and C\n/a.mp3\n", {{"/a.mp3", "A, B and C", 7000}}},
      {"byte order mark, UTF-8 names", ListKind::M3u8, "\xEF\xBB\xBF/m/\xC3\xA4.mp3\n", {{"/m/\xC3\xA4.mp3", "", -1}}},
      {"file URIs decoded", ListKind::M3u8,
       "file:///music/My%20Song%20%231.mp3\nfile://localhost/m/b.mp3\nFILE:///m/c.mp3\n",
       {{"/music/My Song #1.mp3", "", -1}, {"/m/b.mp3", "", -1}, {"/m/c.mp3", "", -1}}},
      {"a bad escape, another host and a NUL stay as written", ListKind::M3u,
       "file:///m/100%.mp3\nfile://server/m/a.mp3\nfile:///m/a.mp3%00.txt\n",
       {{"/m/100%.mp3", "", -1}, {"file://server/m/a.mp3", "", -1}, {"file:///m/a.mp3%00.txt", "", -1}}},
      {"other URIs are names as written", ListKind::M3u, "http://radio.example/stream\n",
       {{"/lists/http://radio.example/stream", "", -1}}},
      {"pls (Audacious, VLC, foobar2000)", ListKind::Pls,
       "[playlist]\r\nNumberOfEntries=3\r\nFile1=/m/a.mp3\r\nTitle1=Song A\r\nLength1=61\r\n"
       "File2=b.mp3\r\nLength2=-1\r\nfile3=file:///m/c%20c.mp3\r\nVersion=2\r\n",
       {{"/m/a.mp3", "Song A", 61000}, {"/lists/b.mp3", "", -1}, {"/m/c c.mp3", "", -1}}},
      {"pls entries in their numbers' order, gaps allowed", ListKind::Pls,
       "[playlist]\nFile10=/ten.mp3\nFile2=/two.mp3\nTitle5=no file\n", {{"/two.mp3", "", -1}, {"/ten.mp3", "", -1}}},
      {"pls lines that are no entry", ListKind::Pls, "[playlist]\nFileX=/x.mp3\nFile-1=/y.mp3\nnonsense\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedSongs(c.text, c.kind, "/lists"), c.songs) << c.what;
}

TEST(ListedSongs, AListNamedWithoutAFolderLeavesRelativeNames) {
  EXPECT_EQ(ListedSongs("a.mp3\n/b.mp3\n", ListKind::M3u, ""),
            (std::vector<ListedSong>{{"a.mp3", "", -1}, {"/b.mp3", "", -1}}));
  EXPECT_EQ(ListedSongs("a.mp3\n", ListKind::M3u, "/"), (std::vector<ListedSong>{{"/a.mp3", "", -1}}));
}

TEST(ListKindOf, ByExtensionInSmallLetters) {
  EXPECT_EQ(ListKindOf("/m/a.m3u"), ListKind::M3u);
  EXPECT_EQ(ListKindOf("/m/a.m3u8"), ListKind::M3u8);
  EXPECT_EQ(ListKindOf("a.pls"), ListKind::Pls);
  for (const char* song : {"/m/a.M3U", "/m/a.mp3", "/m/a.m3u.mp3", "/m.m3u/a", "/m/pls", "/m/a.PLS"})
    EXPECT_EQ(ListKindOf(song), std::nullopt) << song;
}

}  // namespace
