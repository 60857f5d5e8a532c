// The tag editor's showing: from FormShow to a filled dialog, next to the
// bare analysis of the same file, on a 10 MB constant-bit-rate MP3 and on a
// 100 MB file without frames (searched to its end). Offscreen Qt.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>

#include <fstream>
#include <string>

#include "QtBenchmarkMain.h"
#include "GuiFixtures.h"
#include "MPEGAudio.h"
#include "Mp3Title.h"
#include "MpegFixtures.h"
#include "TagForm.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

struct BenchFiles {
  fixtures::TempDir dir;
  std::string cbr10;
  std::string noFrames100;
  std::size_t cbr10Size = 0, noFrames100Size = 0;

  BenchFiles() {
    fixtures::Id3v1 tag;
    tag.title = "Bench";
    tag.artist = "Frames";
    tag.genre = 17;
    const fixtures::Bytes audio = fixtures::frames(fixtures::Mpeg1Layer3(), 417, int(10 * MiB / 417));
    cbr10 = dir.write("cbr-10mb.mp3", fixtures::concat({audio, tag.bytes()}));
    cbr10Size = audio.size() + 128;

    // Junk in which a sync byte starts every 16 bytes but never a header.
    noFrames100 = dir.file("no-frames-100mb.mp3");
    std::ofstream out(noFrames100, std::ios::binary);
    const fixtures::Bytes block = fixtures::junk(MiB);
    for (int i = 0; i < 100; ++i) out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    noFrames100Size = 100 * MiB;
  }
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void FormShowToFilled(benchmark::State& state, const std::string& path, std::size_t size) {
  fixtures::ScriptedDialogs dialogs;
  tagedit::TTagForm form(dialogs);
  form.TagFileName = path;
  for (auto _ : state) {
    form.FormShow();
    benchmark::DoNotOptimize(form.EditTitle()->text());
    form.FormClose();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

// The whole showing as the user sees it: show event, analysis, filling.
void ShowDialog(benchmark::State& state, const std::string& path, std::size_t size) {
  fixtures::ScriptedDialogs dialogs;
  tagedit::TTagForm form(dialogs);
  form.TagFileName = path;
  for (auto _ : state) {
    form.show();
    benchmark::DoNotOptimize(form.EditTitle()->text());
    form.close();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BareAnalysis(benchmark::State& state, const std::string& path, std::size_t size) {
  for (auto _ : state) {
    MpegUnit::TMPEGAudio audio;
    audio.OnError = nullptr;
    audio.SetFileName(path);
    benchmark::DoNotOptimize(audio.Title);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

// The step that names an MP3 song when it starts playing.
void TitleStep(benchmark::State& state, const std::string& path, std::size_t size) {
  for (auto _ : state) benchmark::DoNotOptimize(playback::Mp3SongTags(path));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
}

void BM_FormShow_Cbr10MB(benchmark::State& s) { FormShowToFilled(s, Files().cbr10, Files().cbr10Size); }
void BM_ShowDialog_Cbr10MB(benchmark::State& s) { ShowDialog(s, Files().cbr10, Files().cbr10Size); }
void BM_Analysis_Cbr10MB(benchmark::State& s) { BareAnalysis(s, Files().cbr10, Files().cbr10Size); }
void BM_FormShow_NoFrames100MB(benchmark::State& s) { FormShowToFilled(s, Files().noFrames100, Files().noFrames100Size); }
void BM_Analysis_NoFrames100MB(benchmark::State& s) { BareAnalysis(s, Files().noFrames100, Files().noFrames100Size); }

void BM_TitleStep_Cbr10MB(benchmark::State& s) { TitleStep(s, Files().cbr10, Files().cbr10Size); }

BENCHMARK(BM_FormShow_Cbr10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TitleStep_Cbr10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowDialog_Cbr10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analysis_Cbr10MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormShow_NoFrames100MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analysis_NoFrames100MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunQtBenchmarks(argc, argv); }
