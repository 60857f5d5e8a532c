// The cover picture a song's file carries: a table of small files written
// byte by byte (ID3v2 pictures of each version, FLAC PICTURE blocks, an MP4
// covr item, files without a picture, damaged ones), read through both
// entry points; and the bound on what a huge picture costs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../support/AllocationCounter.h"
#include "../support/ContainerFixtures.h"
#include "../support/TagFixtures.h"
#include "CoverPicture.h"

namespace cover_picture {

using fixtures::Bytes;
using fixtures::concat;
using playback::CoverPicture;
using namespace fixtures::tags;
using namespace fixtures::containers;

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::uint8_t Other = 0, Front = 3, Back = 4;

// Pictures by their first bytes; the rest is junk of their own.
const Bytes Jpeg = concat({Bytes{0xFF, 0xD8, 0xFF, 0xE0}, fixtures::junk(300, 7)});
const Bytes Png = concat({BytesOf("\x89PNG\r\n\x1A\n"), fixtures::junk(200, 8)});
const Bytes NoPicture = BytesOf("this is text, not a picture");

// An APIC frame's body: encoding, MIME type, picture type, description.
Bytes Apic(std::string_view mime, std::uint8_t type, const Bytes& picture) {
  return concat({Bytes{Latin1}, BytesOf(mime), Bytes{0, type}, BytesOf("cover"), Bytes{0}, picture});
}
// Version 2.2's PIC: three letters in place of the MIME type.
Bytes Pic(std::string_view format, std::uint8_t type, const Bytes& picture) {
  return concat({Bytes{Latin1}, BytesOf(format), Bytes{type, 0}, picture});
}
// A FLAC PICTURE block's body.
Bytes FlacPicture(std::uint32_t type, std::string_view mime, const Bytes& picture) {
  return concat({BigEndian(type), BigEndian(std::uint32_t(mime.size())), BytesOf(mime), BigEndian(0),
                 fixtures::zeros(16), BigEndian(std::uint32_t(picture.size())), picture});
}
Bytes Mp3Audio() { return fixtures::frames(fixtures::Mpeg1Layer3(), 417, 3); }
Bytes CoverItem(std::uint32_t kind, const Bytes& picture) {
  return Atom("covr", Atom("data", concat({BigEndian(kind), BigEndian(0), picture})));
}

struct Row {
  const char* name;
  Bytes file;
  std::optional<Bytes> picture;  // none: no picture
  const char* mimeType = "";
  const char* extension = "";
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row Rows[] = {
    {"id3v23-front-after-back",
     concat({Tag(3, concat({Frame(3, "TIT2", Text(Latin1, "song")), Frame(3, "APIC", Apic("image/jpeg", Back, Jpeg)),
                            Frame(3, "APIC", Apic("image/png", Front, Png))})),
             Mp3Audio()}),
     Png, "image/png", "png"},
    {"id3v24-no-front-takes-first",
     concat({Tag(4, concat({Frame(4, "APIC", Apic("image/jpeg", Other, Jpeg)), Frame(4, "APIC", Apic("image/png", Back, Png))})),
             Mp3Audio()}),
     Jpeg, "image/jpeg", "jpg"},
    // The MIME type claimed is not what the bytes are: the bytes decide.
    {"id3v24-mime-type-wrong", concat({Tag(4, Frame(4, "APIC", Apic("image/png", Front, Jpeg))), Mp3Audio()}), Jpeg,
     "image/jpeg", "jpg"},
    {"id3v22-pic", concat({Tag(2, concat({Frame(2, "TT2", Text(Latin1, "song")), Frame(2, "PIC", Pic("PNG", Front, Png))})),
                           Mp3Audio()}),
     Png, "image/png", "png"},
    // The whole tag unsynchronised: the JPEG's FF D8 FF comes back whole.
    {"id3v23-unsynchronised",
     concat({Tag(3, Unsynchronise(Frame(3, "APIC", Apic("image/jpeg", Front, Jpeg))), 0x80), Mp3Audio()}), Jpeg,
     "image/jpeg", "jpg"},
    {"flac-front-second",
     concat({FlacHead(), FlacBlock(PictureBlock, FlacPicture(Back, "image/jpeg", Jpeg), false),
             FlacBlock(PictureBlock, FlacPicture(Front, "image/png", Png), true)}),
     Png, "image/png", "png"},
    {"flac-behind-id3v2",
     concat({Tag(4, Frame(4, "TIT2", Text(Latin1, "song"))), FlacHead(),
             FlacBlock(PictureBlock, FlacPicture(Other, "image/jpeg", Jpeg), true)}),
     Jpeg, "image/jpeg", "jpg"},
    {"mp4-covr", Mp4(concat({Item("\xa9nam", {"song"}), CoverItem(14, Png)})), Png, "image/png", "png"},

    {"id3v24-without-picture", concat({Tag(4, Frame(4, "TIT2", Text(Latin1, "song"))), Mp3Audio()}), std::nullopt},
    {"flac-without-picture", concat({FlacHead(), FlacBlock(VorbisCommentBlock, fixtures::zeros(8), true)}), std::nullopt},
    {"mp4-without-covr", Mp4(Item("\xa9nam", {"song"})), std::nullopt},
    {"no-tag-at-all", Mp3Audio(), std::nullopt},
    {"picture-of-unknown-bytes", concat({Tag(4, Frame(4, "APIC", Apic("image/jpeg", Front, NoPicture))), Mp3Audio()}),
     std::nullopt},
    {"apic-runs-past-its-tag",
     concat({Tag(3, Frame(3, "APIC", Apic("image/jpeg", Front, Jpeg), 0, std::int64_t(Jpeg.size() + 4096))), Mp3Audio()}),
     std::nullopt},
    {"flac-picture-cut-short",
     [] {
       Bytes file = concat({FlacHead(), FlacBlock(PictureBlock, FlacPicture(Front, "image/png", Png), true)});
       file.resize(file.size() - 50);
       return file;
     }(),
     std::nullopt},
    {"flac-picture-mime-longer-than-block",
     concat({FlacHead(), FlacBlock(PictureBlock, concat({BigEndian(Front), BigEndian(0xFFFFFFF0), Png}), true)}),
     std::nullopt},
    {"mp4-covr-data-too-short", Mp4(Atom("covr", Atom("data", BigEndian(14)))), std::nullopt},
};

class CoverTable : public testing::TestWithParam<Row> {};

TEST_P(CoverTable, ReadFromFileAndFromBytes) {
  const Row& row = GetParam();
  fixtures::TempDir dir;
  const std::string path = dir.write(row.name, row.file);
  std::optional<CoverPicture> expected;
  if (row.picture) expected = CoverPicture{*row.picture, row.mimeType, row.extension};
  EXPECT_EQ(playback::ReadCoverPicture(path), expected);
  EXPECT_EQ(playback::ReadCoverPicture(row.file), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, CoverTable, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<Row>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(CoverPicture, FilesThatDoNotRead) {
  fixtures::TempDir dir;
  EXPECT_EQ(playback::ReadCoverPicture(dir.file("missing.mp3")), std::nullopt);
  EXPECT_EQ(playback::ReadCoverPicture(dir.path().string()), std::nullopt);
}

// A front cover over the bound (20 MiB, its bytes a hole of the file) is
// passed over unread; the small picture after it is taken, and nothing near
// the large one's size is allocated.
TEST(CoverPicture, HugePictureIsPassedOverUnread) {
  fixtures::TempDir dir;
  const std::size_t huge = 20 * MiB;
  const Bytes small = Frame(3, "APIC", Apic("image/jpeg", Other, Jpeg));
  const Bytes hugeHead = Apic("image/png", Front, Png);
  const Bytes hugeFrame = Frame(3, "APIC", hugeHead, 0, std::int64_t(huge));
  const std::size_t tagBody = 10 + huge + small.size();
  const Bytes head = concat({fixtures::id3v2Raw(3, 0, 0, fixtures::syncsafe(std::uint32_t(tagBody)), {}), hugeFrame});
  const std::string path = dir.write("huge.mp3", head);
  std::filesystem::resize_file(path, 10 + 10 + huge);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const Bytes tail = concat({small, Mp3Audio()});
    out.write(reinterpret_cast<const char*>(tail.data()), std::streamsize(tail.size()));
  }
  allocations::Counter counter;
  const std::optional<CoverPicture> picture = playback::ReadCoverPicture(path);
  const std::size_t largest = counter.largest();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->bytes, Jpeg);
  EXPECT_LT(largest, 1 * MiB);
}

}  // namespace cover_picture
