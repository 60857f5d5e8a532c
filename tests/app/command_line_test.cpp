// The player's command line without Qt: which argument lists ask for help,
// the version, a start with file names or end in a usage error; the texts
// main() prints for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

using app::CommandLine;
using Action = CommandLine::Action;
using Names = std::vector<std::string>;

// ------------------------------------------------------------ parsing ---

struct ParseCase {
  const char* name;
  Names args;
  Action action;
  Names names;        // joined to the working folder "/w"
  std::string error;  // with Action::Error
  bool enqueue = false;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

const ParseCase ParseCases[] = {
    {"nothing", {}, Action::Run, {}, ""},
    {"plain_names_keep_case", {"a.xm", "B.MOD"}, Action::Run, {"/w/a.xm", "/w/B.MOD"}, ""},
    {"relative_joined_absolute_kept",
     {"/abs/b.mp3", "../up/c.mod", "sub/d.wav"},
     Action::Run,
     {"/abs/b.mp3", "/w/../up/c.mod", "/w/sub/d.wav"},
     ""},
    {"empty_names_dropped", {"", "a.xm", ""}, Action::Run, {"/w/a.xm"}, ""},
    {"lone_dash_is_a_name", {"-", "a.xm"}, Action::Run, {"/w/-", "/w/a.xm"}, ""},
    {"everything_after_double_dash_is_a_name",
     {"a.xm", "--", "--help", "-x", "--version", "-", "--", ""},
     Action::Run,
     {"/w/a.xm", "/w/--help", "/w/-x", "/w/--version", "/w/-", "/w/--"},
     ""},
    {"enqueue", {"a.xm", "--enqueue", "b.xm"}, Action::Run, {"/w/a.xm", "/w/b.xm"}, "", true},
    {"enqueue_after_double_dash_is_a_name", {"--", "--enqueue"}, Action::Run, {"/w/--enqueue"}, ""},
    // What a desktop entry's %U gives stays as it is; a colon alone makes
    // no address.
    {"addresses_kept",
     {"file:///m/a%20b.mp3", "https://x/y", "file:/m/c", "a:b", "sub:dir/x", "1x://y", "a.b+c-d://e"},
     Action::Run,
     {"file:///m/a%20b.mp3", "https://x/y", "file:/m/c", "/w/a:b", "/w/sub:dir/x", "/w/1x://y", "a.b+c-d://e"},
     ""},
    {"short_help", {"-h"}, Action::Help, {}, ""},
    {"help_with_names", {"a.xm", "--help", "b.xm"}, Action::Help, {"/w/a.xm", "/w/b.xm"}, ""},
    {"version", {"--version"}, Action::Version, {}, ""},
    {"version_first_wins", {"--version", "-h"}, Action::Version, {}, ""},
    {"help_first_wins", {"--help", "--version"}, Action::Help, {}, ""},
    // Before Qt has taken its options out, "-platform" is still there.
    {"help_wins_over_unknown", {"-platform", "offscreen", "--help"}, Action::Help, {"/w/offscreen"}, ""},
    {"short_unknown", {"a.xm", "-x"}, Action::Error, {"/w/a.xm"}, "unknown option '-x'"},
    {"long_unknown", {"--bogus", "a.xm"}, Action::Error, {"/w/a.xm"}, "unknown option '--bogus'"},
    {"first_unknown_named", {"--bogus", "-x"}, Action::Error, {}, "unknown option '--bogus'"},
    {"help_with_value", {"--help=all"}, Action::Error, {}, "unknown option '--help=all'"},
    {"options_not_bundled", {"-hv"}, Action::Error, {}, "unknown option '-hv'"},
    {"letter_case_counts", {"--Help"}, Action::Error, {}, "unknown option '--Help'"},
    {"triple_dash", {"---", "a.xm"}, Action::Error, {"/w/a.xm"}, "unknown option '---'"},
    // Qt's options are no options of the player's, but for the session that
    // the desktop's session manager restarts it into.
    {"qt_option_unknown", {"-platform", "x.mod"}, Action::Error, {"/w/x.mod"}, "unknown option '-platform'"},
    {"session_of_the_desktop", {"-session", "10d3_1", "a.xm"}, Action::Run, {"/w/a.xm"}, ""},
    {"session_without_id", {"a.xm", "-session"}, Action::Error, {"/w/a.xm"}, "unknown option '-session'"},
    {"qt_options_after_double_dash_are_names",
     {"--", "-platform", "x.mod", "-session", "s.mod", "-reverse"},
     Action::Run,
     {"/w/-platform", "/w/x.mod", "/w/-session", "/w/s.mod", "/w/-reverse"},
     ""},
};

class Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Parse, GivesActionNamesAndError) {
  const ParseCase& c = GetParam();
  const CommandLine line = app::ParseCommandLine(c.args, "/w");
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.names, c.names);
  EXPECT_EQ(line.error, c.error);
  EXPECT_EQ(line.enqueue, c.enqueue);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Parse, testing::ValuesIn(ParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineNames, LeaveOutTheProgramNameAndOptions) {
  const char* argv[] = {"korvalen-player", "a.xm", "--bogus", "--", "-h"};
  EXPECT_EQ(app::CommandLineNames(5, argv, "/w"), (Names{"/w/a.xm", "/w/-h"}));
  EXPECT_EQ(app::CommandLineNames(1, argv, "/w"), Names{});
}

// Qt is given the program's name and the session's ID alone: no file name,
// whatever it looks like.
TEST(QtArguments, OnlyTheProgramAndTheSession) {
  struct Row {
    Names args;
    Names qt;  // after the program's name
  };
  const Row rows[] = {
      {{}, {}},
      {{"a.xm", "b.mod"}, {}},
      {{"-platform", "offscreen", "a.xm"}, {}},
      {{"--", "-platform", "x.mod", "-display", ":99", "-style", "y.mod", "-reverse"}, {}},
      {{"a.xm", "-session", "10d3_1", "b.mod"}, {"-session", "10d3_1"}},
      {{"--", "-session", "s.mod"}, {}},
      {{"-session"}, {}},
  };
  for (const Row& r : rows) {
    std::vector<std::string> strings = {"korvalen-player"};
    strings.insert(strings.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    for (std::string& arg : strings) argv.push_back(arg.data());
    const std::vector<char*> qt = app::QtArguments(int(argv.size()), argv.data());
    ASSERT_FALSE(qt.empty());
    EXPECT_EQ(qt.front(), argv.front());
    EXPECT_EQ(Names(qt.begin() + 1, qt.end()), r.qt) << testing::PrintToString(r.args);
  }
}

// -------------------------------------------------------------- texts ---

TEST(HelpText, NamesTheSettingsFileAndOnlyOptionsTheParserKnows) {
  const std::string help = app::HelpText("/cfg/Korvalen/Music player.conf");
  for (const char* key : {"Ctrl+O", "Ctrl+P", "Ctrl+Left/Right", "Ins, Del", "Alt+Left/Right", "Ctrl+Up/Down",
                          "Alt+Up/Down", "Ctrl+L", "Ctrl+S", "Ctrl+Z"})
    EXPECT_NE(help.find(key), std::string::npos) << key;
  EXPECT_EQ(help.rfind("Usage: korvalen-player [OPTION]... [FILE]...\n", 0), 0u) << help;
  EXPECT_NE(help.find("/cfg/Korvalen/Music player.conf\n"), std::string::npos) << help;

  // Every word starting with '-' on an option line ("  -h, --help  ...")
  // must be accepted; "--" ends the options.
  std::istringstream lines(help);
  std::string line;
  std::vector<std::string> listed;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    while (words >> word && word[0] == '-') {
      if (word.back() == ',') word.pop_back();
      listed.push_back(word);
    }
  }
  EXPECT_EQ(listed, (Names{"--enqueue", "-h", "--help", "--version", "--"}));
  for (const std::string& option : listed) {
    const CommandLine parsed = app::ParseCommandLine({option}, "/w");
    EXPECT_NE(parsed.action, Action::Error) << option;
  }
}

// ------------------------------------------------------ main's calls ---

// What a call writes on a FILE*.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() {
    if (file_) std::fclose(file_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::FILE* file() const { return file_; }
  std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += char(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// Runs `f` with an argv built from `args` ("korvalen-player" first).
template <typename F>
auto WithArgv(const Names& args, F f) {
  std::vector<const char*> argv{"korvalen-player"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  return f(int(argv.size()), argv.data());
}

const std::string SettingsOfTest = "/cfg-of-test/Korvalen/Music player.conf";

TEST(HandleInformationalOptions, AnswersHelpAndVersionOnly) {
  const std::string help = app::HelpText(SettingsOfTest);
  const std::string version = "korvalen-player " KORVALEN_VERSION "\n";
  struct Row {
    Names args;
    std::optional<int> exitCode;
    std::string out;
  };
  const Row rows[] = {
      {{"--help"}, 0, help},
      {{"a.xm", "-h"}, 0, help},
      {{"--version"}, 0, version},
      {{"-platform", "offscreen", "--version", "a.xm"}, 0, version},
      {{}, std::nullopt, ""},
      {{"-platform", "offscreen", "a.xm"}, std::nullopt, ""},
      {{"--bogus"}, std::nullopt, ""},
      {{"--", "--help"}, std::nullopt, ""},
  };
  for (const Row& r : rows) {
    Capture out;
    ASSERT_NE(out.file(), nullptr);
    int asked = 0;  // the settings file is looked up for the help alone
    const std::optional<int> exitCode = WithArgv(r.args, [&](int argc, const char* const* argv) {
      return app::HandleInformationalOptions(argc, argv, out.file(), [&] {
        ++asked;
        return SettingsOfTest;
      });
    });
    const std::string args = testing::PrintToString(r.args);
    EXPECT_EQ(exitCode, r.exitCode) << args;
    EXPECT_EQ(out.Text(), r.out) << args;
    EXPECT_EQ(asked, r.out == help ? 1 : 0) << args;
  }
}

TEST(HandleInformationalOptions, FailsWhenTheTextCannotBeWritten) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  const char* argv[] = {"korvalen-player", "--help"};
  EXPECT_EQ(app::HandleInformationalOptions(2, argv, full, [] { return SettingsOfTest; }), 1);
  std::fclose(full);
}

TEST(LineToRun, GivesNamesOrReportsTheUnknownOption) {
  struct Row {
    Names args;
    std::optional<Names> names;
    std::string err;
  };
  const Row rows[] = {
      {{"a.xm", "/abs/b.mp3"}, Names{"/w/a.xm", "/abs/b.mp3"}, ""},
      {{}, Names{}, ""},
      {{"--", "--bogus"}, Names{"/w/--bogus"}, ""},
      {{"a.xm", "--bogus"},
       std::nullopt,
       "korvalen-player: unknown option '--bogus'\nTry 'korvalen-player --help' for more information.\n"},
      {{"-x"}, std::nullopt, "korvalen-player: unknown option '-x'\nTry 'korvalen-player --help' for more information.\n"},
  };
  for (const Row& r : rows) {
    Capture err;
    ASSERT_NE(err.file(), nullptr);
    const std::optional<CommandLine> line = WithArgv(
        r.args, [&](int argc, const char* const* argv) { return app::LineToRun(argc, argv, "/w", err.file()); });
    const std::optional<Names> names = line ? std::optional<Names>(line->names) : std::nullopt;
    const std::string args = testing::PrintToString(r.args);
    EXPECT_EQ(names, r.names) << args;
    EXPECT_EQ(err.Text(), r.err) << args;
  }
}

}  // namespace
