// How soon an MP3 is named when its ID3v2 tag holds a large picture: the
// whole step that names a song as it starts (the MPEG analysis, then its
// tags), on a file of about 100 MB whose tag is almost all picture, with
// the text frames before the picture and after it (skipped over, unread);
// next to the tags alone and to a small file. Goal: under 5 ms for the
// 100 MB files. The files are made once in the temporary folder, so the
// figures are for a hot cache.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "FileTags.h"
#include "Mp3Title.h"
#include "MpegFixtures.h"
#include "TagFixtures.h"

namespace {

using fixtures::Bytes;
using namespace fixtures::tags;

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::size_t PictureBytes = 100 * MiB;

Bytes TextFrames() {
  return fixtures::concat({Frame(3, "TIT2", Text(Latin1, "Bench Title")), Frame(3, "TPE1", Text(Latin1, "Bench Band")),
                           Frame(3, "TALB", Text(Latin1, "Bench Album")), Frame(3, "TRCK", Text(Latin1, "1"))});
}

// A file: the tag's header, `before`, a picture frame of PictureBytes of
// varied bytes, `after`, then a few MPEG frames.
std::string WritePictureFile(const fixtures::TempDir& dir, const std::string& name, const Bytes& before,
                             const Bytes& after) {
  const Bytes pictureHeader = {Latin1, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0, 3, 0};
  const Bytes frameHead = Frame(3, "APIC", pictureHeader, 0, std::int64_t(pictureHeader.size() + PictureBytes));
  const std::uint32_t body = std::uint32_t(before.size() + frameHead.size() + PictureBytes + after.size());
  const std::string path = dir.file(name);
  std::ofstream out(path, std::ios::binary);
  auto write = [&](const Bytes& bytes) { out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())); };
  write(fixtures::concat({fixtures::id3v2Raw(3, 0, 0, fixtures::syncsafe(body), {}), before, frameHead}));
  const Bytes block = fixtures::junk(MiB, 3);
  for (std::size_t i = 0; i < PictureBytes / MiB; ++i) write(block);
  write(fixtures::concat({after, Audio()}));
  return path;
}

struct BenchFiles {
  fixtures::TempDir dir;
  std::string textFirst = WritePictureFile(dir, "text-then-picture.mp3", TextFrames(), {});
  std::string pictureFirst = WritePictureFile(dir, "picture-then-text.mp3", {}, TextFrames());
  std::string small = dir.write("small.mp3", fixtures::concat({Tag(3, TextFrames()), Audio()}));
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void NameStep(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    const playback::SongTags tags = playback::Mp3SongTags(path);
    if (tags.title != "Bench Title") state.SkipWithError("the title was not found");
    benchmark::DoNotOptimize(tags);
  }
}

void TagsAlone(benchmark::State& state, const std::string& path) {
  for (auto _ : state) benchmark::DoNotOptimize(playback::ReadFileTags(path));
}

void BM_NameStep_TextThenPicture100MB(benchmark::State& s) { NameStep(s, Files().textFirst); }
void BM_NameStep_PictureThenText100MB(benchmark::State& s) { NameStep(s, Files().pictureFirst); }
void BM_NameStep_SmallFile(benchmark::State& s) { NameStep(s, Files().small); }
void BM_TagsAlone_PictureThenText100MB(benchmark::State& s) { TagsAlone(s, Files().pictureFirst); }

BENCHMARK(BM_NameStep_TextThenPicture100MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameStep_PictureThenText100MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameStep_SmallFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagsAlone_PictureThenText100MB)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
