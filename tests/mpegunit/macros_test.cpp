// The macro engine: registry, lookup and template expansion, first against a
// small registry of test macros, then against the program's catalogue.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "MPEGAudio.h"
#include "../support/TextFixtures.h"
#include "../support/TimeFixtures.h"
#include "Macros.h"
#include "Regional.h"

using namespace std::string_literals;
using namespace MpegUnit;
using K = TMacroKind;

namespace {

// Expected in place of an item that is opened but never closed. It replaces the rest of the
// template from that delimiter on: "a%S,T%b%c,R" gives "asysb" and then this text, with no trace
// of "c,R".
const std::string NoEnd = "<<<ERROR!!! No end of item definition!>>>";

// The file object of the test registry.
struct Song {
  std::string name;
};

// The cast is unchecked because the engine hands the file object on as an untyped pointer.
// Expanding against this registry therefore needs a Song or null; any other object would be read
// as if it were a Song.
std::string SongName(const void* object) { return static_cast<const Song*>(object)->name; }
std::string SysValue() { return "sys"; }
std::string ListValue(std::int32_t context) { return std::to_string(context); }
// The s suffix builds the string from the literal's full length, so the NUL and "junk" stay in the
// value. As a plain C string it would end at the NUL, and nothing would test that trimming cuts
// there.
std::string PaddedValue() { return "  padded \0junk"s; }
std::string TwoLetters() { return "ab"; }
std::string FirstValue() { return "first"; }
std::string SecondValue() { return "second"; }
std::string OddValue() { return "odd"; }
std::string CaseValue() { return "hello wORLD.x"; }
std::string AccentValue() { return "h\xC3\xA9llo"; }
std::string TabValue() { return "\tx "; }
std::string Throws(const void*) { throw std::runtime_error("value function failed"); }

TValueFunc FileFunc(TFileValueFunc f) { return TValueFunc{f, nullptr, nullptr}; }
TValueFunc SystemFunc(TSystemValueFunc f) { return TValueFunc{nullptr, f, nullptr}; }
TValueFunc ListFunc(TListValueFunc f) { return TValueFunc{nullptr, nullptr, f}; }

// An entry's index is its place in this list, and the FindMacro test names 0, 2, 10 and 11
// outright. New entries belong at the end, with codes and names not used above, since the later
// entry answers for a shared key.
TMacroDefinitions TestRegistry() {
  TMacroDefinitions d;
  d.AddMacro("F", "FileText", 10, 'L', 'N', "the song's name", "Test", K::mkFile, FileFunc(SongName), "");  // 0
  d.AddMacro("S", "SysText", 6, 'R', 'N', "a system value", "Test", K::mkSystem, SystemFunc(SysValue), "");  // 1
  d.AddMacro("LST", "ListText", 4, 'R', 'N', "the list context", "Test", K::mkList, ListFunc(ListValue), "");  // 2
  d.AddMacro("PAD", "Padded", 8, 'L', 'N', "spaces and a NUL", "Test", K::mkSystem, SystemFunc(PaddedValue), "");
  // For song.mp3 and context 7 the expansion has 16 characters: two spaces, "<", eight for the
  // name, "|", "7", ">" and two spaces. The default width 12 cuts that off right after the "|".
  // The outer spaces survive because the result of a template, unlike that of a value function, is
  // not trimmed.
  d.AddMacro("TPL", "TemplateText", 12, 'L', 'N', "a template", "Test", K::mkTemplate, {}, "  <%F,T%|%LST,T%>  ");
  // Width 5 leaves three fill characters around "ab". Centring puts the smaller half on the left,
  // giving one space, "AB" and two spaces.
  d.AddMacro("UP", "UpperCentred", 5, 'C', 'U', "default case U", "Test", K::mkSystem, SystemFunc(TwoLetters), "");
  // Without a value function the item becomes an error text of 25 characters, ending in a space.
  // The default width 7 does not cut it, but a width in the item counts: "%NOS,R,27,.%" puts 27 -
  // 25 = 2 dots in front. File and list kinds still need their object or context first.
  d.AddMacro("NOF", "NoFileFunc", 7, 'R', 'N', "", "Test", K::mkFile, {}, "");        // 6
  d.AddMacro("NOS", "NoSystemFunc", 7, 'R', 'N', "", "Test", K::mkSystem, {}, "");    // 7
  d.AddMacro("NOL", "NoListFunc", 7, 'R', 'N', "", "Test", K::mkList, {}, "");        // 8
  d.AddMacro("DOC", "Documented", 3, 'R', 'N', "", "Test", K::mkNoExec, {}, "");      // 9
  d.AddMacro("X", "First", 6, 'L', 'N', "", "Test", K::mkSystem, SystemFunc(FirstValue), "");    // 10
  // The name of this entry is the code of the one before. Swapping the two lines would turn the
  // expected "second" for "%X,T%" into "first".
  d.AddMacro("Y", "X", 6, 'L', 'N', "", "Test", K::mkSystem, SystemFunc(SecondValue), "");       // 11
  d.AddMacro("ODD", "OddKind", 3, 'L', 'N', "", "Test", static_cast<K>(7), SystemFunc(OddValue), "");
  // The code collides with the built-in tab item, which is looked up first, so "%TAB%" gives a tab
  // and never "odd".
  d.AddMacro("TAB", "NotTheTab", 3, 'L', 'N', "", "Test", K::mkSystem, SystemFunc(OddValue), "");  // 13
  d.AddMacro("CASE", "CaseText", 0, 'T', 'N', "", "Test", K::mkSystem, SystemFunc(CaseValue), "");
  d.AddMacro("UTF", "Accented", 7, 'L', 'N', "", "Test", K::mkSystem, SystemFunc(AccentValue), "");
  d.AddMacro("TABV", "TabbedValue", 4, 'L', 'N', "", "Test", K::mkSystem, SystemFunc(TabValue), "");
  d.AddMacro("THROW", "Throwing", 4, 'L', 'N', "", "Test", K::mkFile, FileFunc(Throws), "");  // 17
  return d;
}

// AddMacro returns the count from before the call as the new index. It does not check what it is
// given: the second entry, with empty names, width -3 and unknown letters for alignment and case,
// must come back unchanged.
TEST(MacroRegistry, AddMacroStoresEveryFieldAndReturnsTheIndex) {
  TMacroDefinitions d;
  EXPECT_EQ(d.Delimiter, '%');
  EXPECT_EQ(d.Count(), 0);
  EXPECT_EQ(d.AddMacro("A", "Alpha", 7, 'R', 'U', "first one", "Group A", K::mkList, ListFunc(ListValue), "t1"), 0);
  EXPECT_EQ(d.AddMacro("", "", -3, 'x', 'q', "", "", K::mkTemplate, {}, "%A%"), 1);
  // Duplicates are accepted.
  EXPECT_EQ(d.AddMacro("A", "Alpha", 7, 'R', 'U', "first one", "Group A", K::mkList, ListFunc(ListValue), "t1"), 2);
  EXPECT_EQ(d.Count(), 3);

  const TMacro& a = d.GetMacro(0);
  EXPECT_EQ(a.Code, "A");
  EXPECT_EQ(a.Name, "Alpha");
  EXPECT_EQ(a.DefaultWidth, 7);
  EXPECT_EQ(a.DefaultAlign, 'R');
  EXPECT_EQ(a.DefaultCase, 'U');
  EXPECT_EQ(a.Description, "first one");
  EXPECT_EQ(a.Group, "Group A");
  EXPECT_EQ(a.Kind, K::mkList);
  EXPECT_EQ(a.ValueFunc.list, &ListValue);
  EXPECT_EQ(a.ValueFunc.file, nullptr);
  EXPECT_EQ(a.Template, "t1");

  const TMacro& b = d.GetMacro(1);
  EXPECT_EQ(b.DefaultWidth, -3);
  EXPECT_EQ(b.DefaultAlign, 'x');
  EXPECT_EQ(b.DefaultCase, 'q');
  EXPECT_EQ(b.Kind, K::mkTemplate);
  EXPECT_TRUE(b.ValueFunc.empty());
  EXPECT_EQ(b.Template, "%A%");
}

// Valid indices run from 0 to Count() - 1. The test takes the neighbours on both sides of that
// range, the last index inside it, and index 0 of an empty registry, where no index is valid.
TEST(MacroRegistry, GetMacroOutOfRangeThrows) {
  const TMacroDefinitions d = TestRegistry();
  EXPECT_THROW(d.GetMacro(-1), std::out_of_range);
  EXPECT_THROW(d.GetMacro(d.Count()), std::out_of_range);
  EXPECT_THROW(TMacroDefinitions().GetMacro(0), std::out_of_range);
  EXPECT_NO_THROW(d.GetMacro(d.Count() - 1));
}

// Lookup ignores letter case and wants a whole code or a whole name, so "FileTex" finds nothing.
// -1 means no match; the empty key gives it too, as no entry of this registry has an empty code or
// name.
TEST(MacroRegistry, FindMacroMatchesNameOrCodeAndTheLastEntryWins) {
  const TMacroDefinitions d = TestRegistry();
  struct Row {
    std::string key;
    std::int32_t index;
  };
  const std::vector<Row> rows = {
      {"F", 0},     {"f", 0},       {"FILETEXT", 0}, {"fileText", 0}, {"lst", 2},
      {"First", 10},  // only entry 10 is named First
      {"X", 11},      // code of entry 10, name of entry 11: the later one answers
      {"x", 11},    {"Y", 11},      {"nosuch", -1},  {"", -1},        {"FileTex", -1},
  };
  for (const auto& r : rows) EXPECT_EQ(d.FindMacro(r.key), r.index) << "[" << r.key << "]";
}

// One template with its inputs and the text it must give. The label doubles as the test name, so
// it must be unique within its table and consist of letters, digits and underscores. Context 0
// stands for no list context.
struct ExpandRow {
  const char* label;
  std::string templ;
  bool withFile;
  std::int32_t context;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExpandRow. Failure output then shows the label instead of a byte dump.
void PrintTo(const ExpandRow& row, std::ostream* os) { *os << row.label; }

class ExpandTestRegistry : public testing::TestWithParam<ExpandRow> {};

TEST_P(ExpandTestRegistry, GivesTheExpectedText) {
  const auto& r = GetParam();
  const TMacroDefinitions d = TestRegistry();
  const Song song{"song.mp3"};
  EXPECT_EQ(d.Expand(r.templ, r.withFile ? &song : nullptr, r.context), r.expected) << "template [" << r.templ << "]";
}

using fixtures::e_acute;

// An item's fields are name, alignment, width, fill and letter case. For F, with eight characters
// and default width 10, a missing or invalid alignment means width 10; alignment T, or a missing,
// negative or non-numeric width, means the value's own length; width 0 means 10 again. Case is
// changed before padding, so "%CASE,L,15,x,U%" keeps its two fill letters small. Character codes
// wrap at 256 and 0 becomes 1: 321 gives 65, an "A", while 256 and unreadable numbers give 1.
INSTANTIATE_TEST_SUITE_P(
    Items, ExpandTestRegistry,
    testing::Values(
        // Plain text and delimiters.
        ExpandRow{"empty", "", true, 0, ""}, ExpandRow{"no_items", "just text, 100 percent", true, 0, "just text, 100 percent"},
        ExpandRow{"doubled_delimiter", "50%% of %S,T%", true, 0, "50% of sys"},
        ExpandRow{"two_empty_items", "%%%%", true, 0, "%%"},
        ExpandRow{"empty_name_ignores_parameters", "% ,R,5%", true, 0, "%"},
        ExpandRow{"adjacent_items", "%S%%S%", true, 0, "   sys   sys"},
        ExpandRow{"unclosed_after_item", "a%S,T%b%c,R", true, 0, "asysb" + NoEnd},
        ExpandRow{"unknown_as_written", "[%Nope, r ,5,x,u%]", true, 0, "[%Nope, r ,5,x,u%]"},
        // File macros need a file object.
        ExpandRow{"file_default_width", "%F%", true, 0, "song.mp3  "},
        ExpandRow{"file_no_alignment", "%F,T%", true, 0, "song.mp3"},
        ExpandRow{"file_by_name_all_parameters", "%FileText,R,12,.,U%", true, 0, "....SONG.MP3"},
        ExpandRow{"file_without_object", "%F%", false, 0, "%F%"},
        ExpandRow{"file_without_object_keeps_case", "%f, r ,3%", false, 0, "%f, r ,3%"},
        // Parameters.
        ExpandRow{"spaces_around_fields", "% f , r , 12 , . %", true, 0, "....song.mp3"},
        ExpandRow{"align_without_width_is_own_length", "%F,R%", true, 0, "song.mp3"},
        ExpandRow{"width_zero_is_default", "%F,R,0%", true, 0, "  song.mp3"},
        ExpandRow{"word_as_alignment", "%F,Right,12%", true, 0, "    song.mp3"},
        ExpandRow{"invalid_alignment_default_width", "%F,X,3%", true, 0, "song.mp3  "},
        ExpandRow{"width_not_integer", "%F,L,abc%", true, 0, "song.mp3"},
        ExpandRow{"negative_width", "%F,R,-1%", true, 0, "song.mp3"},
        ExpandRow{"width_cuts", "%F,R,4%", true, 0, "song"},
        ExpandRow{"empty_fill_is_space", "%F,R,12,%", true, 0, "    song.mp3"},
        ExpandRow{"fields_after_fifth_ignored", "%F,C,12,-,U,x,y%", true, 0, "--SONG.MP3--"},
        ExpandRow{"fill_not_case_converted", "%CASE,L,15,x,U%", true, 0, "HELLO WORLD.Xxx"},
        ExpandRow{"utf8_fill", "%S,L,6," + e_acute + "%", true, 0, "sys" + e_acute + e_acute + e_acute},
        ExpandRow{"utf8_width", "%UTF%", true, 0, "h" + e_acute + "llo  "},
        ExpandRow{"utf8_cut", "%UTF,R,3%", true, 0, "h" + e_acute + "l"},
        // Letter case.
        ExpandRow{"case_words", "%CASE,T,,,C%", true, 0, "Hello WORLD.X"},
        ExpandRow{"case_first", "%CASE,T,,,F%", true, 0, "Hello wORLD.x"},
        ExpandRow{"case_lower", "%CASE,T,,,L%", true, 0, "hello world.x"},
        ExpandRow{"case_upper_word", "%CASE,T,,,upper%", true, 0, "HELLO WORLD.X"},
        ExpandRow{"case_none", "%CASE,T,,,N%", true, 0, "hello wORLD.x"},
        ExpandRow{"default_align_t_keeps_value", "%CASE%", true, 0, "hello wORLD.x"},
        ExpandRow{"default_case_and_centre", "%UP%", true, 0, " AB  "},
        ExpandRow{"item_case_overrides_default", "%UP,L,4,,N%", true, 0, "ab  "},
        // Values are trimmed; a template's expansion is not.
        ExpandRow{"value_trimmed_at_nul_and_spaces", "[%PAD,T%]", true, 0, "[padded]"},
        ExpandRow{"trimmed_value_default_width", "[%PAD%]", true, 0, "[padded  ]"},
        ExpandRow{"tab_kept", "[%TABV,T%]", true, 0, "[\tx]"},
        ExpandRow{"template_not_trimmed", "[%TPL,T%]", true, 7, "[  <song.mp3|7>  ]"},
        ExpandRow{"template_default_width_cuts", "[%TPL%]", true, 7, "[  <song.mp3|]"},
        ExpandRow{"template_items_kept_without_context", "[%TPL,T%]", false, 0, "[  <%F,T%|%LST,T%>  ]"},
        // List macros need a non-zero context.
        ExpandRow{"list_context_zero", "%LST,R,9%", true, 0, "%LST,R,9%"},
        ExpandRow{"list_context", "%LST%", false, 42, "  42"},
        ExpandRow{"list_negative_context", "%LST%", false, -1, "  -1"},
        // Entries without a value function, NoExec entries, unknown kinds.
        ExpandRow{"file_no_func", "%nof%", true, 0, "NOF association error!!! "},
        ExpandRow{"file_no_func_no_object", "%nof%", false, 0, "%nof%"},
        ExpandRow{"system_no_func", "%NOS,T%", false, 0, "NOS association error!!! "},
        ExpandRow{"list_no_func", "%NOL%", false, 3, "NOL association error!!! "},
        ExpandRow{"list_no_func_context_zero", "%NOL%", false, 0, "%NOL%"},
        ExpandRow{"no_func_width", "%NOS,R,27,.%", false, 0, "..NOS association error!!! "},
        ExpandRow{"noexec", "%doc%", false, 0, "DOCis NoExec Item!"},
        ExpandRow{"noexec_aligned", "%DOC,R,20,_%", false, 0, "__DOCis NoExec Item!"},
        ExpandRow{"kind_above_four", "%odd,R,5%", true, 1, "%odd,R,5%"},
        ExpandRow{"shared_key_later_entry", "%X,T%", false, 0, "second"},
        // Built-in items come before the registry.
        ExpandRow{"tab_before_registry", "%TAB%", false, 0, "\t"},
        ExpandRow{"tb_aligned", "%tb,R,3,.%", false, 0, "..\t"},
        ExpandRow{"newline", "a%NL%b%newline%c", false, 0, "a\r\nb\r\nc"},
        ExpandRow{"newline_aligned", "%NL,R,4,.%", false, 0, "..\r\n"},
        ExpandRow{"soft_newline", "a%#%b%SoftNewLine%c", false, 0, "abc"},
        ExpandRow{"soft_newline_aligned", "%#,R,3,.%", false, 0, "..."},
        // Character codes: the Latin-1 character, in UTF-8.
        ExpandRow{"char_code", "%65%%321%", false, 0, "AA"},
        ExpandRow{"char_code_zero_and_256", "%0%%256%", false, 0, "\x01\x01"},
        ExpandRow{"char_code_not_integer", "%6.5%%.%%99999999999%", false, 0, "\x01\x01\x01"},
        ExpandRow{"char_code_minus", "%-5%", false, 0, "%-5%"},
        ExpandRow{"char_code_aligned", "%65,R,3,.%", false, 0, "..A"},
        ExpandRow{"char_code_case", "%97,T,,,U%%65,L,3,-,L%", false, 0, "Aa--"},
        ExpandRow{"char_code_latin1", "%233%", false, 0, e_acute},
        ExpandRow{"char_code_latin1_aligned", "%233,R,3,.%", false, 0, ".." + e_acute}),
    [](const testing::TestParamInfo<ExpandRow>& info) { return std::string(info.param.label); });

TEST(MacroExpand, EvaluateItemTakesTheItemWithDelimiters) {
  const TMacroDefinitions d = TestRegistry();
  const Song song{"song.mp3"};
  EXPECT_EQ(EvaluateItem("%S,L,5%", d, nullptr, 0), "sys  ");
  EXPECT_EQ(EvaluateItem("%F,C,12,*%", d, &song, 0), "**song.mp3**");
  EXPECT_EQ(EvaluateItem("%%", d, nullptr, 0), "%");
  EXPECT_EQ(EvaluateItem("%nosuch,R,3%", d, nullptr, 0), "%nosuch,R,3%");
}

// The delimiter is a member of the registry, so setting it after the macros were added is enough.
// Once it is "$", a percent sign is ordinary text: "5%" and "%F%" pass through, while doubling and
// the missing-end error follow the new character.
TEST(MacroExpand, AnotherDelimiterWorksThroughout) {
  TMacroDefinitions d = TestRegistry();
  d.Delimiter = '$';
  const Song song{"song.mp3"};
  EXPECT_EQ(d.Expand("$F,T$ costs 5% $$ $S,L,4$", &song, 0), "song.mp3 costs 5% $ sys ");
  EXPECT_EQ(d.Expand("%F% $nosuch$", &song, 0), "%F% $nosuch$");
  EXPECT_EQ(d.Expand("a$F", &song, 0), "a" + NoEnd);
}

// Expand does not catch what a value function throws, so the caller gets the exception and not the
// text expanded before the item.
TEST(MacroExpand, ErrorsOfValueFunctionsReachTheCaller) {
  const TMacroDefinitions d = TestRegistry();
  const Song song{"song.mp3"};
  EXPECT_THROW(d.Expand("before %THROW% after", &song, 0), std::runtime_error);
  // Without a file object the value function is never called.
  EXPECT_EQ(d.Expand("%THROW%", nullptr, 0), "%THROW%");
}

// Templates that name themselves or each other must still return, as unbounded recursion would end
// the whole test program. Just the beginning is compared, since the depth at which expansion stops
// is left open.
TEST(MacroExpand, TemplateCyclesEnd) {
  TMacroDefinitions d;
  d.AddMacro("SELF", "SelfTemplate", 0, 'T', 'N', "", "Test", K::mkTemplate, {}, "a%SELF%");
  d.AddMacro("PING", "Ping", 0, 'T', 'N', "", "Test", K::mkTemplate, {}, "<%PONG%>");
  d.AddMacro("PONG", "Pong", 0, 'T', 'N', "", "Test", K::mkTemplate, {}, "(%PING%)");
  std::string self, pair;
  ASSERT_NO_THROW(self = d.Expand("%SELF%", nullptr, 0));
  ASSERT_NO_THROW(pair = d.Expand("%PING%", nullptr, 0));
  EXPECT_EQ(self.rfind("a", 0), 0u) << self;
  EXPECT_EQ(pair.rfind("<(", 0), 0u) << pair;
}

// A width typed by mistake as billions of characters is held to 4096.
TEST(MacroExpand, HugeWidthsAreCapped) {
  // The cap holds for the total, not the fill: "x" plus 4095 dashes makes 4096. 2000000000 still
  // fits a signed 32-bit integer, so it is not a case of an unreadable width. 4096 itself is
  // accepted in full.
  const TMacroDefinitions d = TestRegistry();
  const Song song{"x"};
  EXPECT_EQ(d.Expand("%F,L,2000000000,-%", &song, 0), "x" + std::string(4095, '-'));
  EXPECT_EQ(d.Expand("%F,R,4096,-%", &song, 0), std::string(4095, '-') + "x");
}

// The same engine with the program's catalogue, against a file called
// song.mp3 (only the name is set; no analysis is needed for these items).
class ExpandCatalogue : public testing::TestWithParam<ExpandRow> {};

TEST_P(ExpandCatalogue, GivesTheExpectedText) {
  const auto& r = GetParam();
  TMPEGAudio audio;
  audio.FileName = "/music/albums/song.mp3";
  EXPECT_EQ(MacroDefinitions().Expand(r.templ, r.withFile ? &audio : nullptr, r.context), r.expected)
      << "template [" << r.templ << "]";
  // ExpandTemplate takes neither object nor context, so it can be compared just for rows with a
  // file and context 0. There it must agree with Expand called on the catalogue with the audio
  // object.
  if (r.withFile && r.context == 0) {
    EXPECT_EQ(audio.ExpandTemplate(r.templ), r.expected);
  }
}

// FN has a default width of 40: the eight characters of song.mp3 and these 32 spaces.
const std::string Pad32(32, ' ');

// Cutting keeps the start of a value whichever side it is aligned to, so width 4 gives "song" for
// both L and R. Centring at 11 leaves three fill characters, one left and two right. Three
// delimiters are read from the left: two give a percent sign and the third opens an item without
// end.
INSTANTIATE_TEST_SUITE_P(
    Items, ExpandCatalogue,
    testing::Values(
        ExpandRow{"empty", "", true, 0, ""}, ExpandRow{"no_delimiters", "plain", true, 0, "plain"},
        ExpandRow{"percent", "100%%", true, 0, "100%"}, ExpandRow{"three_delimiters", "%%%", true, 0, "%" + NoEnd},
        ExpandRow{"unclosed_item", "abc%FN", true, 0, "abc" + NoEnd},
        ExpandRow{"unknown_macro", "%XYZ,R,5%", true, 0, "%XYZ,R,5%"},
        ExpandRow{"char_codes", "%65%|%321%|%0%|%256%|%6.5%|%.%|%-5%", true, 0, "A|A|\x01|\x01|\x01|\x01|%-5%"},
        ExpandRow{"char_code_aligned", "%65,R,3,.%", true, 0, "..A"},
        ExpandRow{"specials", "%NL%%newline%%#%%SoftNewLine%%TB%", true, 0, "\r\n\r\n\t"},
        ExpandRow{"fn_default", "%FN%", true, 0, "song.mp3" + Pad32},
        ExpandRow{"fn_t", "%FN,T%", true, 0, "song.mp3"}, ExpandRow{"fn_l", "%FN,L%", true, 0, "song.mp3"},
        ExpandRow{"fn_l_0", "%FN,L,0%", true, 0, "song.mp3" + Pad32},
        ExpandRow{"fn_x_10", "%FN,X,10%", true, 0, "song.mp3" + Pad32},
        ExpandRow{"fn_right_upper", "%FN,R,12,.,U%", true, 0, "....SONG.MP3"},
        ExpandRow{"fn_centre_even", "%FN,C,12,-%", true, 0, "--song.mp3--"},
        ExpandRow{"fn_centre_odd", "%FN,C,11,-%", true, 0, "-song.mp3--"},
        ExpandRow{"fn_cut", "%FN,L,4%|%FN,R,4%", true, 0, "song|song"},
        ExpandRow{"fn_capitalised", "%fn,t,,,c%", true, 0, "Song.Mp3"},
        ExpandRow{"fn_by_name", "%filename,T%", true, 0, "song.mp3"},
        ExpandRow{"fn_without_file", "%FN%", false, 0, "%FN%"},
        ExpandRow{"pv_without_file", "%PV%", false, 0, "MpegUnit 1.8"},
        ExpandRow{"list_context_zero", "%N%", true, 0, "%N%"},
        ExpandRow{"list_context_set", "%N%", true, 3, "N association error!!! "},
        ExpandRow{"list_by_name", "%no,T%", false, 1, "NO association error!!! "},
        ExpandRow{"noexec_entry", "%nnn%", true, 0, "NNNis NoExec Item!"},
        ExpandRow{"shared_key", "%GLK%", true, 0, "%GLK%"},
        ExpandRow{"shared_key_with_context", "%GLK%", true, 1, "GLK association error!!! "},
        ExpandRow{"template_macro", "%FPN,T%", true, 0, "/music/albums/song.mp3"}),
    [](const testing::TestParamInfo<ExpandRow>& info) { return std::string(info.param.label); });

using fixtures::TodayIso;

TEST(MacroCatalogue, SystemMacrosNeedNoFileObject) {
  // Regional() is shared by the whole program, so formats left by an earlier test could change the
  // date text; the defaults are put back first.
  Regional() = RegionalFormats{};
  // The date is taken on both sides of the expansion because midnight may pass between the calls;
  // matching either one is enough.
  const std::string before = TodayIso();
  const std::string got = MacroDefinitions().Expand("%CD%", nullptr, 0);
  const std::string after = TodayIso();
  EXPECT_TRUE(got == before || got == after) << got;
}

}  // namespace
