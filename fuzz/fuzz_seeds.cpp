// Writes the starting corpus of the fuzz targets: a few small MPEG files,
// templates, game music packages, list files and tagged MP3s. Usage:
// fuzz_seeds DIR (makes DIR/analysis, DIR/expand, DIR/package, DIR/listfile
// and DIR/tags).
#include <cstdio>
#include <filesystem>
#include <string>

#include "ModuleFixtures.h"
#include "MpegFixtures.h"
#include "PackageFixtures.h"
#include "TagFixtures.h"

namespace {

using fixtures::Bytes;

void put(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
  std::filesystem::create_directories(dir);
  std::FILE* f = std::fopen((dir / name).c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(name.c_str());
    std::exit(1);
  }
}

// A template seed: selector byte (file object 1, or with bit 2 a list
// context of 1 in the next four bytes), then the template.
Bytes templ(std::uint8_t selector, const std::string& text) {
  Bytes out{selector};
  if (selector & 4) out.insert(out.end(), {1, 0, 0, 0});
  fixtures::appendText(out, text);
  return out;
}

Bytes text(std::string_view chars) { return Bytes(chars.begin(), chars.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path analysis = std::filesystem::path(argv[1]) / "analysis";
  const std::filesystem::path expand = std::filesystem::path(argv[1]) / "expand";
  const std::filesystem::path package = std::filesystem::path(argv[1]) / "package";
  const std::filesystem::path listfile = std::filesystem::path(argv[1]) / "listfile";
  const std::filesystem::path tagged = std::filesystem::path(argv[1]) / "tags";
  using namespace fixtures;

  const Header mp3 = Mpeg1Layer3();  // 417-byte frames
  Header mpeg2 = mp3;                // MPEG 2.0 Layer III 64 kbit/s 22050 Hz: 208-byte frames
  mpeg2.versionBits = 2;
  mpeg2.bitRateIndex = 8;
  Header layer2 = mp3;  // MPEG 1.0 Layer II 128 kbit/s 44100 Hz: 417-byte frames
  layer2.layerBits = 2;
  layer2.bitRateIndex = 8;

  Id3v1 tag{"Song", "Band", "Album", "2001", "Comment", 7, 17};
  Bytes falseCandidate;
  appendWord(falseCandidate, mp3.word());
  falseCandidate.insert(falseCandidate.end(), 40, 0x11);

  // The first byte decides whether the analysis target writes a tag too
  // (odd: yes); a frame header starts with 0xFF, so these seeds do.
  put(analysis, "two-frames", frames(mp3, 417, 2));
  put(analysis, "two-frames-tagged", concat({frames(mp3, 417, 2), tag.bytes()}));
  put(analysis, "xing-10000-frames", xingFile(mp3, 417, 36, 0xF, 10000, 1));
  put(analysis, "xing-without-frame-count", xingFile(mp3, 417, 36, 0x2, 0, 1));
  put(analysis, "junk-before-first-frame", concat({Bytes{0x00, 0x01}, falseCandidate, frames(mp3, 417, 2)}));
  put(analysis, "id3v2-then-frames", concat({id3v2(64, 0xFF), frames(mp3, 417, 2)}));
  put(analysis, "mpeg2-layer3", frames(mpeg2, 208, 3));
  put(analysis, "layer2-then-layer3", concat({frames(layer2, 417, 1), frames(mp3, 417, 1)}));
  put(analysis, "six-bytes", Bytes{0xFF, 0xFB, 0x90, 0x44, 0, 0});
  // Frames across the reader's 64 KiB buffer boundary.
  put(analysis, "frames-across-buffer", concat({Bytes(65536 - 300, 0), frames(mp3, 417, 2)}));

  put(expand, "file-name-right", templ(1, "%FN,R,12,.,U%"));
  put(expand, "guessed", templ(2, "%GAT%%NL%%GA,T% - %GT,T%%#%%T,C,40,*,C%"));
  put(expand, "codes", templ(1, "%65%%nnn%%%%233%%0%%99999999999%%1.5%"));
  put(expand, "numbers", templ(1, "%DF,T% %DM,T% %DMC% %LKC% %LM% %SRK% %BR% %DC%"));
  put(expand, "dates", templ(2, "%FD% %FT% %FDTFS% %CD% %CT% %PV%"));
  put(expand, "list", templ(5, "%N,R,6% %GLK% %GroupLengthKB,L% %FPR%"));
  put(expand, "no-end", templ(0, "text %FN,L,10"));
  put(expand, "flags", templ(3, "%EP*%%C*,T%%O*%%M%%S%%V,T%%LY%%LYN%%FNS%%FPN%%VL%"));

  // A module of one order and a 16-byte sample keeps the packages small.
  ModLayout song;
  song.title = "seed";
  song.orders = {0};
  song.notes = {{0, 0, 0, PeriodC, 1}};
  song.squareBytes = 16;
  PackageLayout layout;
  layout.module = buildMod(song);
  put(package, "import-offset-repeated", buildPackage(layout).bytes);
  layout.repeatImportOffset = false;
  layout.names = {"\x03it", "None"};
  put(package, "import-offset-not-repeated", buildPackage(layout).bytes);
  layout.nameCount = 0;
  put(package, "no-name-table", buildPackage(layout).bytes);
  layout.nameCount = 1000;
  Bytes cut = buildPackage(layout).bytes;
  put(package, "name-table-cut", Bytes(cut.begin(), cut.begin() + 60));

  // Lists a.m3u, b.m3u, c.m3u, d.m3u, separated by "|"; x.mod exists.
  put(listfile, "nested", text("x.mod\nb.m3u\r\nmissing.it|c.m3u\rx.mod|d.m3u\n./x.mod|x.mod"));
  put(listfile, "list-names-itself", text("x.mod\na.m3u\n./a.m3u\nb.m3u|a.m3u\r\nx.mod"));
  put(listfile, "diamond", text("b.m3u\nc.m3u\nb.m3u|c.m3u\nc.m3u|d.m3u\nx.mod|x.mod\n/x.mod\n../x.mod"));
  put(listfile, "missing-list", text("x.mod\nnone.m3u\nx.mod"));
  put(listfile, "zero-byte-ends", text(std::string_view("x.mod\n\0b.m3u|x.mod", 18)));

  // MP3s with tags of every kind before or after a few frames.
  {
    using namespace fixtures::tags;
    const Bytes audio = Audio();
    const Bytes v23 = concat({Frame(3, "TIT2", Text(Latin1, "Title")), Frame(3, "TPE1", Text(Latin1, "A/B")),
                              Frame(3, "TRCK", Text(Latin1, "3/9"))});
    put(tagged, "id3v23", concat({Tag(3, v23), audio}));
    put(tagged, "id3v24-utf8", concat({Tag(4, concat({Frame(4, "TIT2", Text(Utf8, "T\xC3\xADtulo")),
                                                       Frame(4, "TALB", Text(Utf8, "Album"))})),
                                       audio}));
    put(tagged, "id3v22-utf16",
        concat({Tag(2, concat({Frame(2, "TT2", TextBody(Utf16WithBom, {Utf16(u"Song", false, true)})),
                               Frame(2, "TP1", Text(Latin1, "Band"))})),
                audio}));
    put(tagged, "id3v23-unsynchronised", concat({Tag(3, Unsynchronise(v23), 0x80), audio}));
    put(tagged, "appended-id3v24", concat({audio, TagWithFooter(Frame(4, "TIT2", Text(Latin1, "Late")))}));
    put(tagged, "ape", concat({audio, ApeTag({{"Title", "Ape"}, {"Artist", "Someone"}, {"Track", "2"}})}));
    put(tagged, "id3v1", concat({audio, Id3v1{"Song", "Band", "Album", "2001", "Comment", 7, 17}.bytes()}));
  }
  return 0;
}
