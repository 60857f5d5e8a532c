// The tags of every other kind of song: a table of files, one per kind of
// tag, each made by the Debian tool that writes that kind (flac, oggenc,
// opusenc, ffmpeg, wavpack) or written byte by byte where the tool cannot
// (two artists, damaged tags); read by content whatever the file's name;
// and the bound on what a large picture costs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "../support/AllocationCounter.h"
#include "../support/ChildProcess.h"
#include "../support/ContainerFixtures.h"
#include "../support/TagFixtures.h"
#include "Mp3Title.h"
#include "SongTagReader.h"

namespace playback {
void PrintTo(const SongTags& tags, std::ostream* out);
}

// Named: the test programs are built as one unit with the MP3 tag tests.
namespace format_tags {

using fixtures::Bytes;
using fixtures::concat;
using playback::SongTags;
using namespace fixtures::tags;
using namespace fixtures::containers;

constexpr std::size_t MiB = 1024 * 1024;

// 104 characters, none of them Latin-1 but spaces and commas: an ID3v1 tag
// would keep "?????? ?????" of its first 30.
const std::string LongTitle =
    "Ночной поезд идёт сквозь снег, мимо спящих станций и огней туда, где утро встречает нас у холодного моря";

// A program by name from PATH, as a shell would find it.
std::optional<std::string> OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string candidate = std::string(dirs.substr(0, colon)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

// What a row needs to make its file.
struct Maker {
  const fixtures::TempDir& dir;
  const std::string& tone;  // a WAV of a fifth of a second, without tags

  // Runs `tool` (skipped by the caller when it is missing); the file is `out`.
  std::string run(const std::string& tool, std::vector<std::string> args, const std::string& out) const {
    const fixtures::ToolRun ran = fixtures::RunProgram(*OnPath(tool), args);
    if (ran.exitCode != 0) throw std::runtime_error(tool + " failed: " + ran.err);
    return out;
  }
  std::string ffmpeg(const std::string& name, std::vector<std::string> options) const {
    std::vector<std::string> args{"-hide_banner", "-loglevel", "error", "-y", "-i", tone};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file(name));
    return run("ffmpeg", args, dir.file(name));
  }
  std::string write(const std::string& name, const Bytes& bytes) const { return dir.write(name, bytes); }
};

Bytes LittleEndian(std::uint32_t value) {
  Bytes out;
  appendLittleEndian(out, value);
  return out;
}

// A Vorbis comment: vendor, then KEY=value fields, lengths little-endian.
Bytes VorbisComment(const std::vector<std::string>& fields) {
  Bytes out = concat({LittleEndian(7), BytesOf("fixture"), LittleEndian(std::uint32_t(fields.size()))});
  for (const std::string& field : fields) out = concat({out, LittleEndian(std::uint32_t(field.size())), BytesOf(field)});
  return out;
}

const std::string Title = "\xa9nam", Artist = "\xa9" "ART", Album = "\xa9" "alb";

// A WAV file with one more chunk after its own.
Bytes WithChunk(Bytes wav, std::string_view id, const Bytes& body) {
  wav = concat({wav, BytesOf(id), LittleEndian(std::uint32_t(body.size())), body});
  if (body.size() % 2) wav.push_back(0);
  const Bytes size = LittleEndian(std::uint32_t(wav.size() - 8));
  std::copy(size.begin(), size.end(), wav.begin() + 4);
  return wav;
}

// ID3v2.4 frames: the long title, two artists, album and track.
Bytes Id3v2Frames(std::string_view album, std::string_view track) {
  return concat({Frame(4, "TIT2", Text(Utf8, LongTitle)),
                 Frame(4, "TPE1", TextBody(Utf8, {BytesOf("Аня"), BytesOf("Boris")})),
                 Frame(4, "TALB", Text(Utf8, album)), Frame(4, "TRCK", Text(Utf8, track))});
}

struct Row {
  const char* name;
  std::vector<std::string> tools;  // skipped when one is missing
  std::function<std::string(const Maker&)> make;  // the file's path
  SongTags expected;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const SongTags Full{LongTitle, {"Аня", "Boris"}, "Поля", 7};
const SongTags OneArtist{LongTitle, {"Аня"}, "Поля", 7};

// clang-format off
const Row Rows[] = {
  {"flac", {"flac"}, [](const Maker& m) {
     return m.run("flac", {"-s", "-f", "-T", "TITLE=" + LongTitle, "-T", "ARTIST=Аня", "-T", "ARTIST=Boris",
                           "-T", "ALBUM=Поля", "-T", "TRACKNUMBER=7", "-o", m.dir.file("a.flac"), m.tone},
                  m.dir.file("a.flac")); }, Full},
  {"ogg_flac", {"flac"}, [](const Maker& m) {
     return m.run("flac", {"-s", "-f", "--ogg", "-T", "TITLE=" + LongTitle, "-T", "ARTIST=Аня", "-T", "ARTIST=Boris",
                           "-T", "ALBUM=Поля", "-T", "TRACKNUMBER=7", "-o", m.dir.file("a.oga"), m.tone},
                  m.dir.file("a.oga")); }, Full},
  {"ogg_vorbis", {"oggenc"}, [](const Maker& m) {
     return m.run("oggenc", {"-Q", "-c", "TITLE=" + LongTitle, "-c", "ARTIST=Аня", "-c", "ARTIST=Boris", "-c", "ALBUM=Поля",
                             "-c", "TRACKNUMBER=7/12", "-o", m.dir.file("a.ogg"), m.tone},
                  m.dir.file("a.ogg")); }, Full},
  {"opus", {"opusenc"}, [](const Maker& m) {
     return m.run("opusenc", {"--quiet", "--title", LongTitle, "--artist", "Аня", "--artist", "Boris", "--album", "Поля",
                              "--comment", "TRACKNUMBER=7", m.tone, m.dir.file("a.opus")},
                  m.dir.file("a.opus")); }, Full},
  {"m4a_aac", {"ffmpeg"}, [](const Maker& m) {
     return m.ffmpeg("a.m4a", {"-c:a", "aac", "-metadata", "title=" + LongTitle, "-metadata", "artist=Аня",
                               "-metadata", "album=Поля", "-metadata", "track=7/9"}); }, OneArtist},
  {"m4a_alac", {"ffmpeg"}, [](const Maker& m) {
     return m.ffmpeg("b.m4a", {"-c:a", "alac", "-metadata", "title=" + LongTitle, "-metadata", "artist=Аня",
                               "-metadata", "album=Поля", "-metadata", "track=7"}); }, OneArtist},
  {"mp4_two_artists", {}, [](const Maker& m) {
     return m.write("c.m4a", Mp4(concat({Item(Title, {LongTitle}), Item(Artist, {"Аня", "Boris"}), Item(Album, {"Поля"}),
                                          TrackItem(7)}))); }, Full},
  {"wma", {"ffmpeg"}, [](const Maker& m) {
     return m.ffmpeg("a.wma", {"-c:a", "wmav2", "-metadata", "title=" + LongTitle, "-metadata", "artist=Аня",
                               "-metadata", "album=Поля", "-metadata", "track=7"}); }, OneArtist},
  {"wav_riff_info", {"ffmpeg"}, [](const Maker& m) {
     return m.ffmpeg("a.wav", {"-metadata", "title=" + LongTitle, "-metadata", "artist=Аня", "-metadata", "album=Поля",
                               "-metadata", "track=7"}); }, OneArtist},
  {"wav_id3v2_chunk_before_info", {"ffmpeg"}, [](const Maker& m) {
     const Bytes info = fixtures::readFile(m.ffmpeg("i.wav", {"-metadata", "title=Info Title", "-metadata", "track=7"}));
     return m.write("b.wav", WithChunk(info, "id3 ", Tag(4, Id3v2Frames("Поля", "")))); }, Full},
  {"aiff_id3v2", {"ffmpeg"}, [](const Maker& m) {
     return m.ffmpeg("a.aiff", {"-write_id3v2", "1", "-metadata", "title=" + LongTitle, "-metadata", "artist=Аня",
                                "-metadata", "album=Поля", "-metadata", "track=7"}); }, OneArtist},
  {"wavpack_ape", {"wavpack"}, [](const Maker& m) {
     return m.run("wavpack", {"-q", "-y", "-w", "Title=" + LongTitle, "-w", "Artist=Аня", "-w", "Album=Поля", "-w", "Track=7",
                              m.tone, "-o", m.dir.file("a.wv")},
                  m.dir.file("a.wv")); }, OneArtist},
  {"true_audio_ape", {"ffmpeg"}, [](const Maker& m) {
     return m.ffmpeg("a.tta", {"-metadata", "title=" + LongTitle, "-metadata", "artist=Аня", "-metadata", "album=Поля",
                               "-metadata", "track=7"}); }, OneArtist},
  // Monkey's Audio and Musepack have no encoder in Debian: their tags are
  // the same APEv2 (and ID3v1) tags at the end, after the stream's magic.
  {"ape_two_artists", {}, [](const Maker& m) {
     return m.write("a.ape", concat({BytesOf("MAC "), fixtures::zeros(200),
                                     ApeTag({{"Title", LongTitle}, {"Artist", std::string("Аня\0Boris", 12)},
                                             {"Album", "Поля"}, {"Track", "7"}})})); }, Full},
  {"musepack_ape_then_id3v1", {}, [](const Maker& m) {
     return m.write("a.mpc", concat({BytesOf("MPCK"), fixtures::zeros(200), ApeTag({{"Title", LongTitle}}),
                                     fixtures::Id3v1{"Short", "V1 Band", "V1 Album", "", "", 3}.bytes()})); },
   {LongTitle, {"V1 Band"}, "V1 Album", 3}},
  {"flac_after_id3v2", {}, [](const Maker& m) {
     return m.write("b.flac", concat({Tag(4, Id3v2Frames("From ID3v2", "7")), FlacHead(),
                                      FlacBlock(VorbisCommentBlock, VorbisComment({"ALBUM=Поля"}), true)})); },
   Full},
  // Damaged tags give what comes before the damage.
  {"flac_comment_cut_short", {}, [](const Maker& m) {
     const Bytes whole = concat({FlacHead(), FlacBlock(VorbisCommentBlock,
                                             VorbisComment({"TITLE=" + LongTitle, "ARTIST=Аня", "ALBUM=Поля"}), true)});
     return m.write("cut.flac", Bytes(whole.begin(), whole.end() - 12)); },
   {LongTitle, {"Аня"}, "", 0}},
  {"flac_comment_count_huge", {}, [](const Maker& m) {
     Bytes comment = VorbisComment({"TITLE=" + LongTitle});
     comment[11] = comment[12] = comment[13] = comment[14] = 0xFF;
     return m.write("count.flac", concat({FlacHead(), FlacBlock(VorbisCommentBlock, comment, true)})); }, {}},
  {"mp4_item_runs_past_ilst", {}, [](const Maker& m) {
     return m.write("item.m4a", Mp4(concat({Item(Title, {LongTitle}), Atom(Artist, fixtures::zeros(16), 100000)}))); },
   {LongTitle, {}, "", 0}},
  {"mp4_data_atom_larger_than_its_item", {}, [](const Maker& m) {
     Bytes artist = Item(Artist, {"Аня"});
     artist[11] = 0x70;  // the data atom's size: its text ends with the item
     return m.write("data.m4a", Mp4(concat({Item(Title, {LongTitle}), artist, Item(Album, {"Поля"})}))); },
   {LongTitle, {"Аня"}, "Поля", 0}},
  {"mp4_moov_larger_than_the_file", {}, [](const Maker& m) {
     Bytes file = Mp4(Item(Title, {LongTitle}));
     file[24] = 0x7F;  // moov's size (after the 24-byte ftyp)
     return m.write("moov.m4a", file); }, {}},
  {"ape_item_count_huge", {}, [](const Maker& m) {
     Bytes ape = ApeTag({{"Title", LongTitle}, {"Album", "Поля"}});
     for (int i = 0; i < 4; ++i) ape[ape.size() - 16 + i] = 0xFF;  // the footer's item count
     return m.write("count.ape", concat({BytesOf("MAC "), fixtures::zeros(200), ape})); },
   {LongTitle, {}, "Поля", 0}},
  // Files without tags, or no audio at all.
  {"wav_without_tags", {}, [](const Maker& m) { return m.tone; }, {}},
  {"text_file", {}, [](const Maker& m) { return m.write("notes.flac", BytesOf("fLa not really a song\n")); }, {}},
  {"ogg_of_unknown_codec", {}, [](const Maker& m) {
     return m.write("a.ogg", concat({BytesOf("OggS"), fixtures::zeros(22), Bytes{1, 30}, BytesOf("Speex   "), fixtures::zeros(22)})); },
   {}},
};
// clang-format on

class FormatTagsTable : public testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fixtures::TempDir;
    tone_ = dir_->file("tone.wav");
    if (OnPath("ffmpeg"))
      fixtures::RunProgram(*OnPath("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                               "sine=frequency=440:duration=0.2", "-ac", "2", "-fflags", "+bitexact",
                                               "-map_metadata", "-1", tone_});
  }
  static void TearDownTestSuite() { delete dir_; }
  static fixtures::TempDir* dir_;
  static std::string tone_;
};
fixtures::TempDir* FormatTagsTable::dir_ = nullptr;
std::string FormatTagsTable::tone_;

TEST_P(FormatTagsTable, ReadByContentWhateverTheName) {
  const Row& row = GetParam();
  if (!std::filesystem::exists(tone_)) GTEST_SKIP() << "ffmpeg is not installed: no tone to encode";
  for (const std::string& tool : row.tools)
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  const Maker maker{*dir_, tone_};
  const std::string path = row.make(maker);
  EXPECT_EQ(playback::ReadSongTags(path), row.expected);
  // The same bytes read alike from memory, and under a name of another kind.
  const Bytes bytes = fixtures::readFile(path);
  EXPECT_EQ(playback::ReadSongTags(bytes), row.expected);
  const std::string misnamed = dir_->write(std::string(row.name) + ".mp3.flac", bytes);
  EXPECT_EQ(playback::ReadSongTags(misnamed), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, FormatTagsTable, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// lame writes both an ID3v1 tag (the title cut to 30 Latin-1 characters) and
// an ID3v2 tag: the whole title is the ID3v2 one.
TEST(FormatTags, Mp3TitleIsTheId3v2One) {
  const std::optional<std::string> lame = OnPath("lame"), ffmpeg = OnPath("ffmpeg");
  if (!lame || !ffmpeg) GTEST_SKIP() << "lame or ffmpeg is not installed";
  fixtures::TempDir dir;
  const std::string tone = dir.file("tone.wav"), mp3 = dir.file("a.mp3");
  fixtures::RunProgram(*ffmpeg, {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.2", tone});
  const fixtures::ToolRun ran = fixtures::RunProgram(
      *lame, {"--quiet", "--add-id3v2", "--tt", LongTitle, "--ta", "Аня", "--tl", "Поля", "--tn", "7", tone, mp3});
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(playback::Mp3SongTags(mp3), OneArtist);
}

// Files that are no plain file have no tags, and a named pipe does not hold
// the reader up.
TEST(FormatTags, FilesThatDoNotRead) {
  fixtures::TempDir dir;
  EXPECT_EQ(playback::ReadSongTags(dir.file("missing.flac")), SongTags{});
  const std::string pipe = dir.file("pipe.flac");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(playback::ReadSongTags(pipe), SongTags{});
  EXPECT_EQ(playback::ReadSongTags(dir.path().string()), SongTags{});
}

// A sparse file: `head`, then `gap` bytes of nothing, then `tail`.
std::string SparseFile(const fixtures::TempDir& dir, const std::string& name, const Bytes& head, std::size_t gap,
                       const Bytes& tail) {
  const std::string path = dir.write(name, head);
  std::filesystem::resize_file(path, head.size() + gap);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
  return path;
}

// A large picture before the tags (a FLAC PICTURE block of 16 MiB, the most
// a block holds; an MP4 cover item of 200 MB) is passed over unread: the
// tags after it are found, and no allocation comes near the picture's size.
TEST(FormatTags, HugePictureIsSkippedUnread) {
  fixtures::TempDir dir;
  const std::uint32_t picture = 200 * MiB;
  const Bytes comment = FlacBlock(VorbisCommentBlock, VorbisComment({"TITLE=" + LongTitle, "ARTIST=Аня"}), true);
  const std::string flac = SparseFile(dir, "huge.flac", concat({FlacHead(), FlacBlock(PictureBlock, {}, false, 0xFFFFFF)}),
                                      0xFFFFFF, comment);
  // The cover holds its own size only: the data atom's bytes are a hole.
  const Bytes items = concat({Item(Title, {LongTitle}), Item(Artist, {"Аня"})});
  const Bytes coverHead = Atom("covr", {}, picture + 8);
  const std::uint32_t ilst = std::uint32_t(8 + coverHead.size() + picture + items.size());
  const Bytes moovHead = concat({BigEndian(ilst + 8 + 12 + 8), BytesOf("moov"), BigEndian(ilst + 8 + 12), BytesOf("udta"),
                                 BigEndian(ilst + 12), BytesOf("meta"), fixtures::zeros(4), BigEndian(ilst), BytesOf("ilst"),
                                 coverHead});
  const std::string mp4 = SparseFile(dir, "huge.m4a", concat({Atom("ftyp", BytesOf(std::string_view("M4A \0\0\0\0", 8))), moovHead}), picture, items);

  for (const std::string& path : {flac, mp4}) {
    SCOPED_TRACE(path);
    allocations::Counter counter;
    const SongTags tags = playback::ReadSongTags(path);
    const std::size_t largest = counter.largest();
    EXPECT_EQ(tags, (SongTags{LongTitle, {"Аня"}, "", 0}));
    EXPECT_LT(largest, 8 * MiB);
  }
}

}  // namespace format_tags
