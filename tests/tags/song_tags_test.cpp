// The tags that name an MP3 song: a table of small files, each a few MPEG
// frames with tags written byte by byte (every ID3v2 version and text
// encoding, APEv2, ID3v1 behind them, damaged tags), read through both
// entry points; and the bound on what a tag with a huge picture costs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "../support/AllocationCounter.h"
#include "FileTags.h"
#include "Mp3Title.h"
#include "../support/TagFixtures.h"

namespace playback {

void PrintTo(const SongTags& tags, std::ostream* out) {
  *out << "{title \"" << tags.title << "\", artists [";
  for (const std::string& artist : tags.artists) *out << " \"" << artist << "\"";
  *out << " ], album \"" << tags.album << "\", track " << tags.trackNumber << "}";
}

void PrintTo(const FileTags& tags, std::ostream* out) {
  *out << "{id3v1 ";
  PrintTo(tags.id3v1, out);
  *out << ", id3v2 ";
  PrintTo(tags.id3v2, out);
  *out << ", ape ";
  PrintTo(tags.ape, out);
  *out << "}";
}

}  // namespace playback

namespace {

using fixtures::Bytes;
using fixtures::concat;
using fixtures::Id3v1;
using playback::SongTags;
using namespace fixtures::tags;

constexpr std::size_t MiB = 1024 * 1024;

// A version 2.3 frame whose body is zlib-compressed: the flag, the size of
// the inflated body, then the deflated bytes.
Bytes CompressedFrame(std::string_view id, const Bytes& body) {
  uLongf size = compressBound(uLong(body.size()));
  Bytes deflated(size);
  if (compress2(deflated.data(), &size, body.data(), uLong(body.size()), 9) != Z_OK) throw std::runtime_error("zlib");
  deflated.resize(size);
  Bytes withSize;
  fixtures::appendWord(withSize, std::uint32_t(body.size()));
  return Frame(3, id, concat({withSize, deflated}), 0x0080);
}

// Bytes that zlib cannot shrink.
Bytes Incompressible(std::size_t n) {
  Bytes out(n);
  std::uint32_t state = 12345;
  for (auto& b : out) {
    state = state * 1103515245u + 12345u;
    b = std::uint8_t(state >> 24);
  }
  return out;
}

// Title, artist, album and track frames of one version (2.2 names them
// differently).
Bytes TextFrames(int version, Encoding encoding, std::string_view title, std::string_view artist,
                 std::string_view album, std::string_view track) {
  const bool old = version == 2;
  return concat({Frame(version, old ? "TT2" : "TIT2", Text(encoding, title)),
                 Frame(version, old ? "TP1" : "TPE1", Text(encoding, artist)),
                 Frame(version, old ? "TAL" : "TALB", Text(encoding, album)),
                 Frame(version, old ? "TRK" : "TRCK", Text(encoding, track))});
}

Bytes Picture(std::size_t bytes) {
  Bytes body = concat({Bytes{Latin1}, BytesOf("image/png"), Bytes{0, 3, 0}});
  body.resize(body.size() + bytes, 0x89);
  return body;
}

struct Row {
  const char* name;
  std::function<Bytes()> file;
  SongTags expected;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// clang-format off
const Row Rows[] = {
  {"id3v1_only", [] { return concat({Audio(), Id3v1{"Old Title", "Old Band", "Old Album", "1999", "", 7}.bytes()}); },
   {"Old Title", {"Old Band"}, "Old Album", 7}},
  {"id3v1_trimmed_latin1", [] { return concat({Audio(), Id3v1{"Caf\xe9  "}.bytes()}); },
   {"Caf\u00e9", {}, "", 0}},
  {"id3v1_comment_to_its_end_has_no_track",
   [] { return concat({Audio(), Id3v1{"T", "", "", "", std::string(30, 'c')}.bytes()}); },
   {"T", {}, "", 0}},
  {"id3v23_latin1", [] { return concat({Tag(3, TextFrames(3, Latin1, "Caf\xe9", "Band", "Album", "3/12")), Audio()}); },
   {"Caf\u00e9", {"Band"}, "Album", 3}},
  {"id3v24_utf8_two_artists", [] {
     return concat({Tag(4, concat({Frame(4, "TIT2", Text(Utf8, "\u00c5ngstr\u00f6m \u266b")),
                                   Frame(4, "TPE1", TextBody(Utf8, {BytesOf("Ann"), BytesOf("B\u00e9a")})),
                                   Frame(4, "TALB", Text(Utf8, "Disc")), Frame(4, "TRCK", Text(Utf8, "5"))})),
                    Audio()}); },
   {"\u00c5ngstr\u00f6m \u266b", {"Ann", "B\u00e9a"}, "Disc", 5}},
  {"id3v22", [] { return concat({Tag(2, TextFrames(2, Latin1, "Two Two", "Old Tagger", "Early", "11")), Audio()}); },
   {"Two Two", {"Old Tagger"}, "Early", 11}},
  {"id3v23_utf16_with_bom", [] {
     return concat({Tag(3, concat({Frame(3, "TIT2", TextBody(Utf16WithBom, {Utf16(u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", false, true)})),
                                   Frame(3, "TPE1", TextBody(Utf16WithBom, {Utf16(u"\u0417\u0432\u0443\u043a", true, true)}))})),
                    Audio()}); },
   {"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", {"\u0417\u0432\u0443\u043a"}, "", 0}},
  {"id3v24_utf16be", [] {
     return concat({Tag(4, Frame(4, "TIT2", TextBody(Utf16BE, {Utf16(u"\u65e5\u672c \U0001F3B5", true, false)}))), Audio()}); },
   {"\u65e5\u672c \U0001F3B5", {}, "", 0}},
  // An extended header before the frames: its size leaves out its own four
  // bytes in 2.3 (6 here: flags and padding size) and counts them in 2.4.
  {"id3v23_extended_header", [] {
     const Bytes extended = {0, 0, 0, 6, 0, 0, 0, 0, 0, 0};
     return concat({Tag(3, concat({extended, TextFrames(3, Latin1, "Extended", "E", "Ext", "8")}), 0x40), Audio()}); },
   {"Extended", {"E"}, "Ext", 8}},
  {"id3v24_extended_header", [] {
     const Bytes extended = {0, 0, 0, 6, 1, 0};
     return concat({Tag(4, concat({extended, TextFrames(4, Utf8, "Extended", "E", "Ext", "8")}), 0x40), Audio()}); },
   {"Extended", {"E"}, "Ext", 8}},
  {"id3v2_padding_after_frames", [] {
     return concat({Tag(3, concat({TextFrames(3, Latin1, "Padded", "P", "Q", "1"), fixtures::zeros(2048)})), Audio()}); },
   {"Padded", {"P"}, "Q", 1}},
  {"apev2_only", [] {
     return concat({Audio(), ApeTag({{"Title", "Ape \u00e9t\u00e9"}, {"Artist", "Monkey"}, {"Album", "Trees"}, {"Track", "9/10"}})}); },
   {"Ape \u00e9t\u00e9", {"Monkey"}, "Trees", 9}},
  {"apev2_before_id3v1_without_title", [] {
     return concat({Audio(), ApeTag({{"Title", "Ape Title"}, {"Album", "Ape Album"}}), Id3v1{"", "V1 Band"}.bytes()}); },
   {"Ape Title", {"V1 Band"}, "Ape Album", 0}},
  {"id3v2_before_apev2", [] {
     return concat({Tag(3, Frame(3, "TIT2", Text(Latin1, "From ID3v2"))), Audio(),
                    ApeTag({{"Title", "From APE"}, {"Artist", "Ape Band"}})}); },
   {"From ID3v2", {"Ape Band"}, "", 0}},
  // ID3v1 keeps Latin-1 only: a tagger writes "?" for what it cannot hold.
  {"id3v2_title_wins_over_id3v1", [] {
     return concat({Tag(4, TextFrames(4, Utf8, "Ночной поезд", "Two", "", "2")),
                    Audio(), Id3v1{"?????? ?????", "One", "V1 Album"}.bytes()}); },
   {"Ночной поезд", {"Two"}, "V1 Album", 2}},
  {"ape_title_wins_over_id3v1", [] {
     return concat({Audio(), ApeTag({{"Title", "A Title Longer Than Thirty Characters"}}),
                    Id3v1{"A Title Longer Than Thirty Cha", "One"}.bytes()}); },
   {"A Title Longer Than Thirty Characters", {"One"}, "", 0}},
  {"empty_id3v1_title_falls_back_to_id3v2", [] {
     return concat({Tag(3, TextFrames(3, Latin1, "Only In V2", "Two", "", "")), Audio(), Id3v1{"", "", "V1 Album"}.bytes()}); },
   {"Only In V2", {"Two"}, "V1 Album", 0}},
  {"empty_id3v1_title_alone", [] { return concat({Audio(), Id3v1{"   "}.bytes()}); }, {}},
  {"appended_id3v24_before_id3v1", [] {
     return concat({Audio(), TagWithFooter(TextFrames(4, Utf8, "At The End", "Tail", "Back", "4")), Id3v1{"", "V1"}.bytes()}); },
   {"At The End", {"Tail"}, "Back", 4}},
  {"id3v23_unsynchronised", [] {
     return concat({Tag(3, Unsynchronise(concat({Frame(3, "TIT2", Text(Latin1, "\xff\xe0 sync \xff")),
                                                  Frame(3, "TPE1", Text(Latin1, "\xff")), Frame(3, "TALB", Text(Latin1, "A"))})),
                        0x80),
                    Audio()}); },
   {"\u00ff\u00e0 sync \u00ff", {"\u00ff"}, "A", 0}},
  {"id3v24_unsynchronised_frames", [] {
     const Bytes title = Unsynchronise(Text(Latin1, "\xff\xe0\xff"));
     return concat({Tag(4, concat({Frame(4, "TIT2", title, 0x0002), Frame(4, "TPE1", Text(Latin1, "Clear"))}), 0x80), Audio()}); },
   {"\u00ff\u00e0\u00ff", {"Clear"}, "", 0}},
  {"small_compressed_title", [] {
     return concat({Tag(3, CompressedFrame("TIT2", Text(Latin1, "Squeezed"))), Audio()}); },
   {"Squeezed", {}, "", 0}},
  {"compressed_frame_too_large_is_skipped", [] {
     return concat({Tag(3, concat({CompressedFrame("TIT2", concat({Bytes{Latin1}, Incompressible(8192)})),
                                   Frame(3, "TPE1", Text(Latin1, "After"))})),
                    Audio()}); },
   {"", {"After"}, "", 0}},
  {"picture_larger_than_the_bound_between_texts", [] {
     return concat({Tag(3, concat({Frame(3, "TIT2", Text(Latin1, "Before The Picture")),
                                   Frame(3, "APIC", Picture(5 * MiB)), Frame(3, "TPE1", Text(Latin1, "After The Picture"))})),
                    Audio()}); },
   {"Before The Picture", {"After The Picture"}, "", 0}},
  // Damaged ID3v2 tags: what comes before the damage, or the ID3v1 tag.
  {"size_bytes_not_syncsafe", [] {
     return concat({fixtures::id3v2Raw(3, 0, 0, {0, 0, 0x81, 0}, TextFrames(3, Latin1, "Hidden", "H", "H", "1")), Audio(),
                    Id3v1{"Plain"}.bytes()}); },
   {"Plain", {}, "", 0}},
  {"tag_size_zero", [] { return concat({fixtures::id3v2Raw(3, 0, 0, {0, 0, 0, 0}, {}), Audio(), Id3v1{"Plain"}.bytes()}); },
   {"Plain", {}, "", 0}},
  {"frame_runs_past_the_tag", [] {
     return concat({Tag(3, concat({Frame(3, "TIT2", Text(Latin1, "Kept")), Frame(3, "TPE1", Text(Latin1, "Lost"), 0, 100000)})),
                    Audio()}); },
   {"Kept", {}, "", 0}},
  {"frame_of_size_zero", [] {
     return concat({Tag(3, concat({Frame(3, "TIT2", Text(Latin1, "Kept")), Frame(3, "TPE1", {}, 0, 0),
                                   Frame(3, "TALB", Text(Latin1, "Lost"))})),
                    Audio()}); },
   {"Kept", {}, "", 0}},
  {"file_ends_inside_the_tag", [] {
     const Bytes tag = Tag(3, concat({Frame(3, "TIT2", Text(Latin1, "Cut Short")),
                                      Frame(3, "TPE1", Text(Latin1, "Never Seen")), fixtures::zeros(5000)}));
     return Bytes(tag.begin(), tag.end() - 5010); },
   {"Cut Short", {}, "", 0}},
  {"garbage_frames_with_id3v1", [] { return concat({Tag(3, fixtures::junk(3000)), Audio(), Id3v1{"Plain"}.bytes()}); },
   {"Plain", {}, "", 0}},
  {"garbage_frames_alone", [] { return concat({Tag(4, fixtures::junk(3000, 7)), Audio()}); }, {}},
  {"first_frame_cut_short_with_id3v1", [] {
     const Bytes whole = Frame(3, "TIT2", Text(Latin1, "Half"));
     const Bytes frame(whole.begin(), whole.end() - 2);
     return concat({fixtures::id3v2Raw(3, 0, 0, fixtures::syncsafe(std::uint32_t(frame.size())), frame), Audio(),
                    Id3v1{"", "", "Album Only"}.bytes()}); },
   {"", {}, "Album Only", 0}},
  {"unknown_version", [] { return concat({Tag(5, TextFrames(4, Utf8, "Five", "F", "F", "5")), Audio()}); }, {}},
  {"id3v22_compressed_flag", [] { return concat({Tag(2, TextFrames(2, Latin1, "Packed", "P", "P", "1"), 0x40), Audio()}); }, {}},
  {"appended_footer_points_before_the_file", [] {
     Bytes tag = TagWithFooter(Frame(4, "TIT2", Text(Utf8, "Nowhere")));
     const auto huge = fixtures::syncsafe(1u << 27);
     std::copy(huge.begin(), huge.end(), tag.end() - 4);
     return concat({Audio(), tag}); },
   {}},
  {"ape_footer_larger_than_the_file", [] {
     Bytes ape = ApeTag({{"Title", "Ape"}});
     ape[ape.size() - 20] = 0xFF;  // the footer's tag size: about 16 MB
     ape[ape.size() - 19] = 0xFF;
     ape[ape.size() - 18] = 0xFF;
     return concat({Audio(), ape, Id3v1{"Plain"}.bytes()}); },
   {"Plain", {}, "", 0}},
  {"ape_item_larger_than_the_tag", [] {
     Bytes ape = ApeTag({{"Title", "Ape"}, {"Artist", "Band"}});
     ape[32] = 0xF0;  // the first item's value size
     ape[35] = 0x7F;
     return concat({Audio(), ape}); },
   {}},
};
// clang-format on

class SongTagsTable : public testing::TestWithParam<Row> {};

TEST_P(SongTagsTable, BothEntryPointsReadTheTags) {
  const Row& row = GetParam();
  fixtures::TempDir dir;
  const Bytes bytes = row.file();
  const std::string path = dir.write("song.mp3", bytes);

  EXPECT_EQ(playback::Mp3SongTags(path), row.expected);
  SongTags ahead{"stale", {"stale"}, "stale", 99};
  ASSERT_TRUE(playback::ReadMp3SongTags(path, ahead));
  EXPECT_EQ(ahead, row.expected);
  // The file and its bytes in memory read alike.
  EXPECT_EQ(playback::ReadFileTags(path), playback::ReadFileTags(bytes));
}

INSTANTIATE_TEST_SUITE_P(Files, SongTagsTable, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Every text that comes out is valid UTF-8 (the window and the desktop's
// metadata take it as such).
bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = std::uint8_t(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((std::uint8_t(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

bool ValidUtf8(const SongTags& tags) {
  return ValidUtf8(tags.title) && ValidUtf8(tags.album) &&
         std::all_of(tags.artists.begin(), tags.artists.end(), [](const std::string& a) { return ValidUtf8(a); });
}

// Damaged copies of the table's files (bytes overwritten at random, mostly
// in the tags, and files cut short) read without a fault: nothing throws, and
// what is read is text (run under AddressSanitizer, this is where reading
// past a buffer would show).
TEST(SongTags, DamagedCopiesReadWithoutFault) {
  std::mt19937 random(20261216);
  for (const Row& row : Rows) {
    const Bytes original = row.file();
    if (original.size() > MiB) continue;
    SCOPED_TRACE(row.name);
    for (int copy = 0; copy < 150; ++copy) {
      Bytes damaged = original;
      const int hits = 1 + int(random() % 8);
      for (int i = 0; i < hits; ++i) {
        // Half the hits land in the first and last 200 bytes, where the tags are.
        const std::size_t span = std::min<std::size_t>(damaged.size(), 200);
        std::size_t at = random() % damaged.size();
        if (random() % 2) at = random() % 2 ? random() % span : damaged.size() - 1 - random() % span;
        damaged[at] = std::uint8_t(random());
      }
      if (copy % 5 == 0) damaged.resize(random() % (damaged.size() + 1));
      const playback::FileTags tags = playback::ReadFileTags(damaged);
      EXPECT_TRUE(ValidUtf8(tags.id3v1) && ValidUtf8(tags.id3v2) && ValidUtf8(tags.ape)) << "copy " << copy;
    }
  }
}

// Files that are not there or are no plain file: no tags (a missing file is
// analysed as one without frames, so the song ahead is told it has none),
// and a named pipe does not hold the reader up.
TEST(SongTags, FilesThatDoNotRead) {
  fixtures::TempDir dir;
  SongTags tags{"stale", {"stale"}, "stale", 1};
  EXPECT_TRUE(playback::ReadMp3SongTags(dir.file("missing.mp3"), tags));
  EXPECT_EQ(tags, SongTags{});
  EXPECT_EQ(playback::Mp3SongTags(dir.file("missing.mp3")), SongTags{});

  const std::string pipe = dir.file("pipe.mp3");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(playback::ReadFileTags(pipe), playback::FileTags{});
  EXPECT_EQ(playback::ReadFileTags(dir.path().string()), playback::FileTags{});
}

// A tag of hundreds of MB (a sparse file: a picture frame of 200 MB between
// the title and the artist) is never read into memory: both texts are
// found, and no allocation on the way comes near the picture's size.
TEST(SongTags, HugePictureIsSkippedUnread) {
  fixtures::TempDir dir;
  const std::size_t pictureBytes = 200 * MiB;
  const Bytes title = Frame(3, "TIT2", Text(Latin1, "Sparse Title"));
  const Bytes pictureHead = Frame(3, "APIC", Picture(0), 0, std::int64_t(Picture(0).size() + pictureBytes));
  const Bytes artist = Frame(3, "TPE1", Text(Latin1, "Sparse Band"));
  const std::uint32_t body = std::uint32_t(title.size() + pictureHead.size() + pictureBytes + artist.size());
  const std::string path = dir.file("huge-picture.mp3");
  {
    std::ofstream out(path, std::ios::binary);
    const Bytes head = concat({fixtures::id3v2Raw(3, 0, 0, fixtures::syncsafe(body), {}), title, pictureHead});
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  }
  std::filesystem::resize_file(path, std::filesystem::file_size(path) + pictureBytes);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const Bytes tail = concat({artist, Audio()});
    out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
  }

  allocations::Counter counter;
  const SongTags tags = playback::Mp3SongTags(path);
  const std::size_t largest = counter.largest();
  EXPECT_EQ(tags, (SongTags{"Sparse Title", {"Sparse Band"}, "", 0}));
  EXPECT_LT(largest, 16 * MiB);
}

}  // namespace
