// The macro catalogue: every registered entry, and what the file and system
// macros yield for a TMPEGAudio whose fields are set directly.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "MPEGAudio.h"
#include "../support/TextFixtures.h"
#include "../support/TimeFixtures.h"
#include "Macros.h"
#include "Regional.h"

using namespace MpegUnit;
using K = TMacroKind;

namespace {

// Checks the macro table that MacroDefinitions() returns and the text its macros produce. The
// array below lists the expected entries, which the first two tests compare by index and by
// lookup. The parameterised rows each set fields on a fresh TMPEGAudio, expand a template and
// compare the whole result; later tests call the value functions directly or change the regional
// formats first. Those formats are state shared between tests through Regional(), so both fixtures
// assign the defaults in SetUp before a test body runs.
struct Entry {
  int index;
  const char* code;
  const char* name;
  int width;
  char align;
  const char* group;
  TMacroKind kind;
};

// clang-format off
const Entry Catalogue[] = {
    {0, "FN", "FileName", 40, 'L', "Mpeg audio file", K::mkFile},
    {1, "FNS", "FileNameShort", 40, 'L', "Mpeg audio file", K::mkFile},
    {2, "FP", "FilePath", 40, 'L', "Mpeg audio file", K::mkFile},
    {3, "VL", "VolumeLabel", 11, 'L', "Mpeg audio file", K::mkFile},
    {4, "T", "Title", 30, 'L', "Mpeg audio file", K::mkFile},
    {5, "ET", "ExtractedTitle", 30, 'L', "Mpeg audio file", K::mkFile},
    {6, "GT", "GuessedTitle", 30, 'L', "Mpeg audio file", K::mkFile},
    {7, "FD", "FileDate", 10, 'L', "Mpeg audio file", K::mkFile},
    {8, "FDTFS", "FileDateTimeForSort", 14, 'L', "Mpeg audio file", K::mkFile},
    {9, "FT", "FileTime", 11, 'L', "Mpeg audio file", K::mkFile},
    {10, "A", "Artist", 30, 'L', "Mpeg audio file", K::mkFile},
    {11, "EA", "ExtractedArtist", 30, 'L', "Mpeg audio file", K::mkFile},
    {12, "GA", "GuessedArtist", 30, 'L', "Mpeg audio file", K::mkFile},
    {13, "ALB", "Album", 35, 'L', "Mpeg audio file", K::mkFile},
    {14, "Y", "Year", 4, 'L', "Mpeg audio file", K::mkFile},
    {15, "CMNT", "Comment", 30, 'L', "Mpeg audio file", K::mkFile},
    {16, "G", "Genre", 25, 'L', "Mpeg audio file", K::mkFile},
    {17, "GNR", "GenreNr", 3, 'R', "Mpeg audio file", K::mkFile},
    {18, "TR", "Track", 3, 'R', "Mpeg audio file", K::mkFile},
    {19, "D", "Duration", 8, 'R', "Mpeg audio file", K::mkFile},
    {20, "DC", "DurationComma", 10, 'R', "Mpeg audio file", K::mkFile},
    {21, "DM", "DurationMinutes", 7, 'R', "Mpeg audio file", K::mkFile},
    {22, "DMC", "DurationMinutesComma", 9, 'R', "Mpeg audio file", K::mkFile},
    {23, "DF", "DurationForm", 8, 'R', "Mpeg audio file", K::mkFile},
    {24, "L", "Length", 12, 'R', "Mpeg audio file", K::mkFile},
    {25, "LC", "LengthComma", 15, 'R', "Mpeg audio file", K::mkFile},
    {26, "LK", "LengthKB", 9, 'R', "Mpeg audio file", K::mkFile},
    {27, "LKC", "LengthKBComma", 11, 'R', "Mpeg audio file", K::mkFile},
    {28, "LM", "LengthMB", 9, 'R', "Mpeg audio file", K::mkFile},
    {29, "V", "Version", 3, 'L', "Mpeg audio file", K::mkFile},
    {30, "LY", "Layer", 3, 'L', "Mpeg audio file", K::mkFile},
    {31, "LYN", "LayerNr", 1, 'L', "Mpeg audio file", K::mkFile},
    {32, "SR", "SampleRate", 5, 'R', "Mpeg audio file", K::mkFile},
    {33, "SRK", "SampleRateKHz", 4, 'R', "Mpeg audio file", K::mkFile},
    {34, "BR", "BitRate", 3, 'R', "Mpeg audio file", K::mkFile},
    {35, "EP", "ErrorProt", 3, 'L', "Mpeg audio file", K::mkFile},
    {36, "EP*", "ErrorProt*", 1, 'L', "Mpeg audio file", K::mkFile},
    {37, "C", "Copyright", 3, 'L', "Mpeg audio file", K::mkFile},
    {38, "C*", "Copyright*", 1, 'L', "Mpeg audio file", K::mkFile},
    {39, "O", "Original", 3, 'L', "Mpeg audio file", K::mkFile},
    {40, "O*", "Original*", 3, 'L', "Mpeg audio file", K::mkFile},
    {41, "M", "Mode", 12, 'L', "Mpeg audio file", K::mkFile},
    {42, "S", "Stereo", 6, 'L', "Mpeg audio file", K::mkFile},
    {43, "PV", "ProgramVersion", 12, 'L', "System", K::mkSystem},
    {44, "CD", "CurrentDate", 10, 'R', "System", K::mkSystem},
    {45, "CT", "CurrentTime", 8, 'R', "System", K::mkSystem},
    {46, "NL", "NewLine", 2, 'L', "Special", K::mkNoExec},
    {47, "#", "SoftNewLine", 2, 'L', "Special", K::mkNoExec},
    {48, "TB", "Tab", 1, 'L', "Special", K::mkNoExec},
    {49, "nnn", "nnn", 1, 'L', "Special", K::mkNoExec},
    {50, "", "", 1, 'L', "Special", K::mkNoExec},
    {51, "FPN", "FilePathName", 80, 'L', "Mpeg audio file", K::mkTemplate},
    {52, "GAT", "GuessedArtistTitle", 80, 'L', "Mpeg audio file", K::mkTemplate},
    {53, "FPR", "FilePathRelative", 40, 'L', "List data", K::mkList},
    {54, "N", "No", 6, 'R', "List data", K::mkList},
    {55, "FC", "FileCount", 6, 'R', "List data", K::mkList},
    {56, "FCC", "FileCountComma", 7, 'R', "List data", K::mkList},
    {57, "GN", "GroupNo", 6, 'R', "Group Data", K::mkList},
    {58, "GFN", "GroupFileNo", 6, 'R', "Group Data", K::mkList},
    {59, "GFC", "GroupFileCount", 6, 'R', "Group Data", K::mkList},
    {60, "GFCC", "GroupFileCountComma", 7, 'R', "Group Data", K::mkList},
    {61, "AC", "ArtistCount", 6, 'R', "List data", K::mkList},
    {62, "GC", "GroupCount", 6, 'R', "List data", K::mkList},
    {63, "GD", "GroupDuration", 8, 'R', "Group Data", K::mkList},
    {64, "GDC", "GroupDurationComma", 10, 'R', "Group Data", K::mkList},
    {65, "GDM", "GroupDurationMinutes", 7, 'R', "Group Data", K::mkList},
    {66, "GDMC", "GroupDurationMinutesComma", 9, 'R', "Group Data", K::mkList},
    {67, "GDF", "GroupDurationForm", 8, 'R', "Group Data", K::mkList},
    {68, "GL", "GroupLength", 12, 'R', "Group Data", K::mkList},
    {69, "GLC", "GroupLengthComma", 15, 'R', "Group Data", K::mkList},
    {70, "GLK", "GroupLengthKB", 9, 'R', "Group Data", K::mkList},
    {71, "GLK", "GroupLengthKBComma", 11, 'R', "Group Data", K::mkList},
    {72, "GLM", "GroupLengthMB", 9, 'R', "Group Data", K::mkList},
    {73, "DS", "DurationSum", 8, 'R', "List data", K::mkList},
    {74, "DSC", "DurationSumComma", 10, 'R', "List data", K::mkList},
    {75, "DSM", "DurationSumMinutes", 7, 'R', "List data", K::mkList},
    {76, "DSMC", "DurationSumMinutesComma", 9, 'R', "List data", K::mkList},
    {77, "DSF", "DurationSumForm", 8, 'R', "List data", K::mkList},
    {78, "LS", "LengthSum", 12, 'R', "List data", K::mkList},
    {79, "LSC", "LengthSumComma", 15, 'R', "List data", K::mkList},
    {80, "LKS", "LengthKBSum", 9, 'R', "List data", K::mkList},
    {81, "LKSC", "LengthKBSumComma", 11, 'R', "List data", K::mkList},
    {82, "LMS", "LengthMBSum", 9, 'R', "List data", K::mkList},
    {83, "OD", "OutputDoc", 40, 'L', "Output document", K::mkList},
    {84, "OP", "OutputPath", 40, 'L', "Output document", K::mkList},
    {85, "TN", "TemplateName", 40, 'L', "Output document", K::mkList},
};
// clang-format on

TEST(Catalogue, RegistersEveryEntryInOrder) {
  const TMacroDefinitions& d = MacroDefinitions();
  // Stops the test on a wrong count, because the loop below hands the indices 0 to 85 to GetMacro
  // and needs 86 entries to be registered.
  ASSERT_EQ(d.Count(), static_cast<std::int32_t>(std::size(Catalogue)));
  EXPECT_EQ(d.Delimiter, '%');
  for (const Entry& e : Catalogue) {
    const TMacro& m = d.GetMacro(e.index);
    // Names the entry in each failure message. The checks below are the same lines for all 86
    // rows, and being EXPECTs they let the loop go on after a mismatch, so the message is what
    // tells the rows apart.
    const std::string at = "entry " + std::to_string(e.index) + " (" + e.name + ")";
    EXPECT_EQ(m.Code, e.code) << at;
    EXPECT_EQ(m.Name, e.name) << at;
    EXPECT_EQ(m.DefaultWidth, e.width) << at;
    EXPECT_EQ(m.DefaultAlign, e.align) << at;
    // Expected to be 'N' for every entry, so Entry has no column for it.
    EXPECT_EQ(m.DefaultCase, 'N') << at;
    EXPECT_EQ(m.Group, e.group) << at;
    // Both sides become int, so that a mismatch prints as two plain numbers.
    EXPECT_EQ(static_cast<int>(m.Kind), static_cast<int>(e.kind)) << at;
    EXPECT_FALSE(m.Description.empty()) << at;
    // File and system macros have the value function of their kind; the rest none.
    EXPECT_EQ(m.ValueFunc.file != nullptr, e.kind == K::mkFile) << at;
    EXPECT_EQ(m.ValueFunc.system != nullptr, e.kind == K::mkSystem) << at;
    // Null for the mkList entries as well; the row list_items_stay expects the text of such macros
    // to come through unexpanded.
    EXPECT_EQ(m.ValueFunc.list, nullptr) << at;
  }
  // A template macro is text made of other macros. The T option inside it removes the padding: FP
  // is 40 wide, so without T the 7 characters of "/music/" would be followed by 33 spaces before
  // the file name.
  EXPECT_EQ(d.GetMacro(51).Template, "%FP,T%%FN,T%");
  EXPECT_EQ(d.GetMacro(52).Template, "%GA,T% - %GT,T%");
  EXPECT_EQ(d.GetMacro(0).Description, "Mpeg audio file name");
  EXPECT_EQ(d.GetMacro(50).Description, "Percent sign (%)");
}

TEST(Catalogue, EveryCodeAndNameFindsItsEntry) {
  const TMacroDefinitions& d = MacroDefinitions();
  for (const Entry& e : Catalogue) {
    // Entry 50 has neither a name nor a code, so both lookups skip it.
    if (*e.name) {
      EXPECT_EQ(d.FindMacro(e.name), e.index) << e.name;
    }
    // GLK is the code of entries 70 and 71: the later one answers.
    if (*e.code) {
      EXPECT_EQ(d.FindMacro(e.code), e.index == 70 ? 71 : e.index) << e.code;
    }
  }
  EXPECT_EQ(d.FindMacro("GLK"), 71);
  // Letter case does not matter in a lookup, neither for a code nor for a full name. The full
  // names still tell entries 70 and 71 apart, although they share one code.
  EXPECT_EQ(d.FindMacro("glk"), 71);
  EXPECT_EQ(d.FindMacro("GroupLengthKB"), 70);
  EXPECT_EQ(d.FindMacro("GROUPLENGTHKBCOMMA"), 71);
  EXPECT_EQ(d.FindMacro("ep*"), 36);
  EXPECT_EQ(d.FindMacro("NNN"), 49);
  // One letter more than the name of entry 0: the whole text has to match, not just its beginning,
  // and a miss is answered with -1.
  EXPECT_EQ(d.FindMacro("filenames"), -1);
}

using fixtures::Pack;

// One case of the parameterised test. The label also becomes the last part of the test's name, so
// it must be unique among the rows and hold only letters, digits and underscores, as GoogleTest
// demands. The setup may be empty, and then the values assigned in the test body stand.
struct FileRow {
  const char* label;
  std::function<void(TMPEGAudio&)> setup;
  std::string templ;
  std::string expected;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as FileRow. Without it a failure would show the parameter as raw bytes instead of the label.
void PrintTo(const FileRow& row, std::ostream* os) { *os << row.label; }

std::string Spaces(int n) { return std::string(n, ' '); }

class CatalogueFileMacros : public testing::TestWithParam<FileRow> {
 protected:
  // Runs before every row. The expected texts hold "," between thousands, "." before decimals and
  // ":" in times, so separators left over from another test would make rows fail that have nothing
  // to do with them.
  void SetUp() override { Regional() = RegionalFormats{}; }
};

// The object starts as constructed (no tag, no facts) with the file name
// "/music/Band - Song.mp3"; each row changes what it needs.
TEST_P(CatalogueFileMacros, Yield) {
  const auto& r = GetParam();
  TMPEGAudio audio;
  // No OnError target is left in place; the row short_name_refused looks for the error text in the
  // expansion itself.
  audio.OnError = nullptr;
  audio.FileName = "/music/Band - Song.mp3";
  // Runs after the file name is set, so a row can replace it. The check is needed because rows
  // that pass nullptr hold an empty std::function, and calling one throws std::bad_function_call.
  if (r.setup) r.setup(audio);
  // Comparing the whole string pins width, alignment and rounding together. For a Length of 1600,
  // 1600 / 1024 is 1.5625: LK drops the fraction and gives 1, while LKC rounds and gives 2. For
  // 2147483647 they give 2097151 and 2,097,152 in the same way.
  EXPECT_EQ(audio.ExpandTemplate(r.templ), r.expected) << "template [" << r.templ << "]";
}

using fixtures::e_acute;

// Makes the setup for rows that differ only in the file name. What follows the last full stop
// counts as the extension even when it is part of the title: "/music/Band - Mr. Big" gives the
// title "Mr", whereas "a.b.mp3" keeps "a.b".
auto Name(std::string name) {
  // The string is captured by value: the rows are built when the tests are registered and run much
  // later, when the parameter of Name is long gone.
  return [name](TMPEGAudio& a) { a.FileName = name; };
}

// A plain macro is padded to its default width or cut to it, and T turns both off: an unknown
// version is "Unk" in 3 columns and "Unknown" with T. Alignment and width can also be given in the
// macro, so "%pv,r,14%" puts two spaces before the 12 characters of "MpegUnit 1.8". The brackets
// and bars in the templates make the padding visible in the expected text. The function at the end
// turns each label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Rows, CatalogueFileMacros,
    testing::Values(
        // Paths and names.
        FileRow{"name_folder_and_both", nullptr, "%FN,T%|%FP,T%|%FPN,T%",
                "Band - Song.mp3|/music/|/music/Band - Song.mp3"},
        FileRow{"short_name_refused", nullptr, "%FNS%", "Error converting long filename to short."},
        FileRow{"no_folder", Name("song.mp3"), "[%FP%|%FN,T%]", "[" + Spaces(40) + "|song.mp3]"},
        FileRow{"volume_label", [](TMPEGAudio& a) { a.VolumeLabel = "MUSIC"; }, "[%VL%]", "[MUSIC      ]"},
        FileRow{"no_volume_label", nullptr, "[%VL%]", "[" + Spaces(11) + "]"},
        // Artist and title guessed from the file name.
        FileRow{"untagged_guess", nullptr, "%GA,T%|%GT,T%|%GAT,T%", "Band|Song|Band - Song"},
        FileRow{"guessed_pair_default_width", nullptr, "[%GAT%]", "[Band - Song" + Spaces(69) + "]"},
        FileRow{"untagged_extracted", nullptr, "%EA,T%|%ET,T%", "Band|Song"},
        FileRow{"untagged_getters_give_defaults", nullptr, "%A,T%|%T,T%", "Unknown Artist|Unknown Title"},
        FileRow{"no_hyphen", Name("/music/Song.mp3"), "[%EA,T%|%ET,T%]%EA%|%GA,T%|%GT,T%",
                "[|]" + Spaces(30) + "|Unknown Artist|Unknown Title"},
        FileRow{"hyphen_only_in_folder", Name("/my-music/Song.mp3"), "[%EA,T%|%ET,T%|%GA,T%]", "[||Unknown Artist]"},
        FileRow{"no_hyphen_empty_defaults",
                [](TMPEGAudio& a) {
                  // Without a hyphen in the file name and without a tag, the guesses fall back to
                  // DefaultArtist and DefaultTitle. Emptying both shows that the fallback text
                  // comes from these fields and is not fixed; the row no_hyphen has the same name
                  // with the defaults left alone.
                  a.FileName = "/music/Song.mp3";
                  a.DefaultArtist = "";
                  a.DefaultTitle = "";
                },
                "[%GA,T%|%GT,T%]", "[|]"},
        FileRow{"no_extension", Name("/music/Band - Mr. Big"), "%GA,T%|%GT,T%|%ET,T%", "Band|Mr|Mr"},
        FileRow{"two_hyphens", Name("/music/Band-Song-Live.mp3"), "%EA,T%|%ET,T%", "Band|Song-Live"},
        FileRow{"artist_keeps_full_stops", Name("/music/Mr. Band - a.b.mp3"), "%EA,T%|%ET,T%", "Mr. Band|a.b"},
        FileRow{"utf8_file_name", Name("/music/B\xC3\xA9la - \xC3\x9Cnder.mp3"), "%EA%|%ET,T%",
                "B" + e_acute + "la" + Spaces(26) + "|\xC3\x9Cnder"},
        // Tag texts are Latin-1 and come out as UTF-8.
        FileRow{"tagged_empty_artist",
                [](TMPEGAudio& a) {
                  // With this TagID the guesses come from the tag fields and no longer from the
                  // file name. An empty field still counts: the guessed artist is empty here,
                  // neither "Band" nor "Unknown Artist".
                  a.TagID = "TAG";
                  a.Artist = "";
                  a.Title = "Caf\xE9";
                },
                "[%GA,T%|%GT,T%|%A,T%|%T,T%]", "[|Caf" + e_acute + "||Caf" + e_acute + "]"},
        FileRow{"tagged_latin1_fields",
                [](TMPEGAudio& a) {
                  a.TagID = "TAG";
                  a.Title = "Song";
                  a.Artist = "Beyonc\xE9";
                  a.Album = "Alb\xFCm";
                  a.Comment = "Cr\xE8me";
                  // Exactly as long as the default width of 4, so "%Y%" needs no T in the
                  // template.
                  a.Year = "2004";
                },
                "%A,T%|%ALB,T%|%CMNT,T%|%Y%|%GA,T%|%GAT,T%",
                "Beyonc" + e_acute + "|Alb\xC3\xBCm|Cr\xC3\xA8me|2004|Beyonc" + e_acute + "|Beyonc" + e_acute +
                    " - Song"},
        FileRow{"tag_text_width_in_characters",
                [](TMPEGAudio& a) {
                  // The width counts characters, not bytes. The artist has 7 characters but takes
                  // 8 bytes in UTF-8, so a field of 30 gets 23 spaces; counting bytes would give
                  // 22.
                  a.TagID = "TAG";
                  a.Artist = "Beyonc\xE9";
                },
                "[%A%]", "[Beyonc" + e_acute + Spaces(23) + "]"},
        FileRow{"tag_id_is_case_sensitive",
                [](TMPEGAudio& a) {
                  // Lower case does not count as a tag, so the Artist set next is passed over and
                  // "Band" is taken from the file name.
                  a.TagID = "tag";
                  a.Artist = "Other";
                },
                "%GA,T%", "Band"},
        // Header facts.
        FileRow{"version_unknown", nullptr, "%V%|%V,T%", "Unk|Unknown"},
        FileRow{"version_2_5", [](TMPEGAudio& a) { a.Version = 3; }, "%V%", "2.5"},
        FileRow{"layer_three", [](TMPEGAudio& a) { a.Layer = 3; }, "%LY%|%LYN%", "III|3"},
        FileRow{"layer_two", [](TMPEGAudio& a) { a.Layer = 2; }, "%LY%|%LYN%", "II |2"},
        FileRow{"layer_unknown", nullptr, "%LY%|%LY,T%|%LYN%", "Unk|Unknown|0"},
        FileRow{"single_channel", [](TMPEGAudio& a) { a.Mode = 3; }, "%M%|%M,T%|%S%|%S,T%",
                "Single-Chann|Single-Channel|Mono  |Mono"},
        FileRow{"joint_stereo", [](TMPEGAudio& a) { a.Mode = 1; }, "%M%|%S%", "Joint-Stereo|Stereo"},
        FileRow{"flags_set",
                [](TMPEGAudio& a) {
                  // A starred macro gives "*" for a set flag and nothing for a clear one, and its
                  // width decides the rest: EP* and C* have one column, O* has three and yields
                  // "*" with two spaces. With T a clear flag leaves nothing at all between the
                  // bars.
                  a.ErrorProt = true;
                  a.Copyright = true;
                  a.Original = true;
                },
                "[%EP%|%EP*%|%EP*,T%|%C%|%C*%|%O%|%O*%]", "[Yes|*|*|Yes|*|Yes|*  ]"},
        FileRow{"flags_clear", nullptr, "[%EP%|%EP*%|%EP*,T%|%C%|%C*%|%O%|%O*%]", "[No | ||No | |No |   ]"},
        FileRow{"variable_bit_rate", [](TMPEGAudio& a) { a.BitRate = -1; }, "[%BR%]", "[VBR]"},
        FileRow{"bit_rate", [](TMPEGAudio& a) { a.BitRate = 32; }, "[%BR%|%BR,T%]", "[ 32|32]"},
        FileRow{"sample_rate_44100", [](TMPEGAudio& a) { a.SampleRate = 44100; }, "%SR%|%SRK%", "44100|44.1"},
        FileRow{"sample_rate_8000", [](TMPEGAudio& a) { a.SampleRate = 8000; }, "[%SR%|%SRK%]", "[ 8000| 8.0]"},
        // Lengths.
        FileRow{"length_1600", [](TMPEGAudio& a) { a.Length = 1600; }, "[%L%|%LK%|%LKC%|%LM,T%]",
                "[        1600|        1|          2|0.0]"},
        FileRow{"length_grouped", [](TMPEGAudio& a) { a.Length = 1234567; }, "[%LC%|%LM%]",
                "[      1,234,567|      1.2]"},
        FileRow{"length_one_and_a_half_mb", [](TMPEGAudio& a) { a.Length = 1572864; }, "[%LM%]", "[      1.5]"},
        FileRow{"length_largest", [](TMPEGAudio& a) { a.Length = 2147483647; }, "%LC,T%|%LK,T%|%LKC,T%|%LM,T%",
                "2,147,483,647|2097151|2,097,152|2048.0"},
        // Durations.
        FileRow{"duration_hour_dropped", [](TMPEGAudio& a) { a.Duration = 3725; }, "[%DF%|%DF,T%|%D%]",
                "[    2:05|2:05|    3725]"},
        FileRow{"duration_minutes", [](TMPEGAudio& a) { a.Duration = 90; }, "[%DM,T%|%DMC,T%|%DM%|%DMC%]",
                "[1.5|1.5|    1.5|      1.5]"},
        FileRow{"duration_largest", [](TMPEGAudio& a) { a.Duration = 65535; }, "%DC,T%|%DMC,T%|%DF,T%",
                "65,535|1,092.3|12:15"},
        FileRow{"duration_zero", nullptr, "%DF,T%|%DM,T%|%D,T%", "0:00|0.0|0"},
        FileRow{"duration_ten_minutes", [](TMPEGAudio& a) { a.Duration = 600; }, "%DF,T%", "10:00"},
        // Genre and track.
        FileRow{"genre_rock", [](TMPEGAudio& a) { a.GenreNr = 17; }, "[%G,T%|%GNR%|%G%]",
                "[Rock| 17|Rock" + Spaces(21) + "]"},
        FileRow{"genre_none", [](TMPEGAudio& a) { a.GenreNr = 255; }, "%G,T%|%GNR%", "Unknown|255"},
        FileRow{"genre_126", [](TMPEGAudio& a) { a.GenreNr = 126; }, "%G,T%", "Unknown"},
        FileRow{"track", [](TMPEGAudio& a) { a.Track = 7; }, "[%TR%]", "[  7]"},
        // File date and time.
        FileRow{"no_file_date", nullptr, "[%FD%|%FT%|%FDTFS%]", "[1899-12-30|00:00:00   |18991230000000]"},
        FileRow{"file_date", [](TMPEGAudio& a) { a.FileDate = Pack(2004, 6, 15, 13, 45, 30); },
                "[%FD%|%FT,T%|%FDTFS%]", "[2004-06-15|13:45:30|20040615134530]"},
        FileRow{"file_date_not_a_date", [](TMPEGAudio& a) { a.FileDate = Pack(2004, 2, 30, 13, 45, 30); }, "%FD%",
                "1899-12-30"},
        // System and list items.
        FileRow{"program_version", nullptr, "[%PV%|%pv,r,14%|%ProgramVersion,T%]",
                "[MpegUnit 1.8|  MpegUnit 1.8|MpegUnit 1.8]"},
        FileRow{"list_items_stay", nullptr, "%N%%GLK%%GroupLengthKB%%OD,R,5%%tn%",
                "%N%%GLK%%GroupLengthKB%%OD,R,5%%tn%"}),
    [](const testing::TestParamInfo<FileRow>& info) { return std::string(info.param.label); });

// Calls the value functions directly, because the T option would remove the space at the end of
// the title and hide the order of the steps.
TEST(Catalogue, FileNameRulesBeforeTheEvaluatorTrims) {
  TMPEGAudio audio;
  // The spaces around the hyphen and after the folder must all go from the artist, while the one
  // before ".mp3" is inside the text at the time of trimming.
  audio.FileName = "/music/ Band  -  Song .mp3";
  EXPECT_EQ(ExtractedArtist(audio), "Band");
  // The title is trimmed before the extension is cut, not after.
  EXPECT_EQ(ExtractedTitle(audio), "Song ");
  EXPECT_EQ(GuessedTitle(audio), "Song ");
  // From here on the same object counts as tagged, so the guesses must switch from the file name
  // to the fields set below, without a new object.
  audio.TagID = "TAG";
  audio.Artist = "Beyonc\xE9";
  audio.Title = "";
  EXPECT_EQ(GuessedArtist(audio), "Beyonc\xC3\xA9");
  // An empty tag title stays empty, although the file name would still offer one.
  EXPECT_EQ(GuessedTitle(audio), "");
}

// Tests here change the regional formats, so they are reset on both sides: SetUp gives a known
// start, and TearDown keeps the changes from reaching tests that have no fixture to reset them.
class CatalogueRegional : public testing::Test {
 protected:
  void SetUp() override { Regional() = RegionalFormats{}; }
  void TearDown() override { Regional() = RegionalFormats{}; }
};

TEST_F(CatalogueRegional, ValueFunctionsUseTheRegionalFormats) {
  // The two separators trade their usual roles, so a value that ignored either setting would show
  // in the result.
  Regional().decimalSeparator = ",";
  Regional().thousandsSeparator = ".";
  Regional().dateSeparator = ".";
  Regional().timeSeparator = "h";
  // The slashes stand for the date separator and are not printed as such: with "." set above, 15
  // June 2004 comes out as 15.06.2004.
  Regional().shortDateFormat = "dd/mm/yyyy";
  TMPEGAudio audio;
  audio.FileName = "/music/song.mp3";
  // 65535 seconds are 1092 minutes and 15 seconds. DM shows 1092.25 minutes rounded to one
  // decimal, 1.092,3 in these formats. DF drops whole hours: 1092 - 18 * 60 leaves 12 minutes,
  // hence 12h15.
  audio.Duration = 65535;
  audio.SampleRate = 44100;
  audio.FileDate = Pack(2004, 6, 15, 13, 45, 30);
  EXPECT_EQ(audio.ExpandTemplate("%DC,T%|%DM,T%|%DF,T%|%SRK%|%FD%|%FT,T%"),
            "65.535|1.092,3|12h15|44,1|15.06.2004|13h45h30");
}

using fixtures::TodayIso;

TEST_F(CatalogueRegional, CurrentDateAndItsFirstEightCharacters) {
  TMPEGAudio audio;
  audio.FileName = "/music/song.mp3";
  // The date is read before and after the expansion, and either reading is accepted, so the test
  // does not fail when midnight passes in between.
  const std::string before = TodayIso();
  const std::string got = audio.ExpandTemplate("%CD%|%CT%");
  const std::string after = TodayIso();
  EXPECT_TRUE(got == before + "|" + before.substr(0, 8) || got == after + "|" + after.substr(0, 8)) << got;
}

}  // namespace
