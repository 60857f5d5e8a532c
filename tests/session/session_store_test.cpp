// The session's files: what is written reads back the same; a file cut,
// damaged or of another kind reads as no session; a writer killed at any
// moment leaves a whole state, the one before or the one after; and the
// writing thread writes the latest of what was put.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "SessionStore.h"
#include "SessionText.h"
#include "SessionWriter.h"

using session::HeldSong;
using session::SessionPlace;
using session::SessionRow;
using session::SessionState;
using session::SessionStore;

class SessionFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "session-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base = pattern;
    folder = base + "/state/korvalen";
  }
  void TearDown() override { std::filesystem::remove_all(base); }

  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
  }

  std::string base, folder;
};

namespace {

SessionState Sample() {
  SessionState state;
  state.rows = {
      {"/music/one.ogg", {"One", "Band", "First", 61000}},
      {"/music/a\tb\nc\\d\r.mp3", {"tab\there\nline", "", "", -1}},
      {"/music/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5.flac", {"\xe6\x97\xa5", "", "", 0}},
      {"/music/no facts.wav", {}},
  };
  state.place.selected = 2;
  state.place.song = HeldSong{1, state.rows[1].path, 123456789, true};
  return state;
}

void Write(SessionStore& store, const SessionState& state) {
  ASSERT_EQ(store.WriteRows(state.rows), 0);
  ASSERT_EQ(store.WritePlace(state.place), 0);
}

}  // namespace

TEST_F(SessionFolder, WhatIsWrittenReadsBackTheSame) {
  SessionState noSong = Sample();
  noSong.place = {-1, std::nullopt};
  SessionState oneSong = Sample();
  oneSong.place.song->listPlay = false;
  oneSong.place.song->frame = 0;
  for (const SessionState& state : {Sample(), noSong, oneSong, SessionState{}}) {
    SessionStore store(folder);
    Write(store, state);
    EXPECT_EQ(SessionStore(folder).Read(), state);
  }
  // Owner-only, the folder made with its parent.
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (const std::string& file : {SessionStore(folder).PlaceFile(), SessionStore(folder).RowsFile()}) {
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

// The folder is made by the first write; one taken away meanwhile is made
// again by the next.
TEST_F(SessionFolder, AFolderTakenAwayIsMadeAgain) {
  SessionStore store(folder);
  Write(store, Sample());
  std::filesystem::remove_all(folder);
  Write(store, Sample());
  EXPECT_EQ(SessionStore(folder).Read(), Sample());
}

// The place is written often without the rows: it goes on belonging with
// them, also in a later run that read them; a place written for rows that
// never reached the disk is not taken with older ones.
TEST_F(SessionFolder, APlaceGoesOnlyWithTheRowsItWasWrittenFor) {
  const SessionState state = Sample();
  {
    SessionStore store(folder);
    Write(store, state);
    SessionPlace moved = state.place;
    moved.song->frame = 5;
    ASSERT_EQ(store.WritePlace(moved), 0);
    SessionState expected = state;
    expected.place = moved;
    EXPECT_EQ(SessionStore(folder).Read(), expected);
  }
  SessionStore later(folder);
  later.Read();
  ASSERT_EQ(later.WritePlace({3, std::nullopt}), 0);
  EXPECT_EQ(SessionStore(folder).Read().place, (SessionPlace{3, std::nullopt}));

  // Rows of another run with this place: the rows alone.
  const std::string place = ReadFile(later.PlaceFile());
  ASSERT_EQ(later.WriteRows(state.rows), 0);
  WriteFile(later.PlaceFile(), place);
  const SessionState read = SessionStore(folder).Read();
  EXPECT_EQ(read.rows, state.rows);
  EXPECT_EQ(read.place, SessionPlace());
}

TEST_F(SessionFolder, HintTextsAreCutWhereACharacterStarts) {
  std::string title;
  while (title.size() < session::HintTextLimit + 10) title += "\xc3\xa9";
  SessionStore store(folder);
  Write(store, {{{"/a.ogg", {title, "", "", 1}}}, {}});
  const std::string read = SessionStore(folder).Read().rows.at(0).hint.title;
  EXPECT_EQ(read.size(), session::HintTextLimit);
  EXPECT_EQ(read, title.substr(0, session::HintTextLimit));
}

// Damage to the rows file, or a file that is none of ours, reads as no
// session; damage to the place file leaves the rows without a place.
TEST_F(SessionFolder, DamagedOrForeignFilesReadAsNoSession) {
  SessionStore store(folder);
  Write(store, Sample());
  const std::string rows = ReadFile(store.RowsFile());
  const std::string place = ReadFile(store.PlaceFile());
  std::mt19937 random(7);
  std::string garbage(4000, '\0');
  for (char& c : garbage) c = char(random());
  const auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    bool rowsFile;  // else the place file
    std::string text;
  };
  const Case cases[] = {
      {"empty", true, ""},
      {"cut in a row", true, rows.substr(0, rows.size() / 2)},
      {"cut before the end line", true, rows.substr(0, rows.size() - 4)},
      {"end line without its line feed", true, rows.substr(0, rows.size() - 1)},
      {"more after the end", true, rows + "x\n"},
      {"wrong magic", true, replace(rows, "rows 1", "rows 2")},
      {"a place file in its stead", true, place},
      {"garbage", true, garbage},
      {"garbage after the magic", true, std::string(session::RowsMagic) + "\n" + garbage},
      {"more rows counted than there are", true, replace(rows, "rows\t4", "rows\t5")},
      {"a count as large as can be", true, replace(rows, "rows\t4", "rows\t18446744073709551615")},
      {"an unknown escape", true, replace(rows, "a\\tb", "a\\qb")},
      {"a field missing", true, replace(rows, "\tFirst\t", "\t")},
      {"a length that is no number", true, replace(rows, "61000", "61x00")},
      {"a huge line", true, replace(rows, "First", std::string(session::LineLimit + 1, 'x'))},
      {"place: empty", false, ""},
      {"place: cut", false, place.substr(0, place.size() / 2)},
      {"place: wrong magic", false, replace(place, "place 1", "place 0")},
      {"place: garbage", false, garbage},
      {"place: negative row", false, replace(place, "song\t1", "song\t-1")},
      {"place: no path", false, place.substr(0, place.find("path\t")) + "end\n"},
      {"place: a huge line", false, replace(place, "path\t", "path\t" + std::string(session::LineLimit, 'x'))},
  };
  for (const Case& c : cases) {
    WriteFile(store.RowsFile(), c.rowsFile ? c.text : rows);
    WriteFile(store.PlaceFile(), c.rowsFile ? place : c.text);
    SessionState expected;
    if (!c.rowsFile) expected.rows = Sample().rows;
    EXPECT_EQ(SessionStore(folder).Read(), expected) << c.name;
  }
  // No file is read from a folder others may enter, nor waited on when it
  // is a named pipe.
  WriteFile(store.RowsFile(), rows);
  WriteFile(store.PlaceFile(), place);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(SessionStore(folder).Read(), SessionState()) << "a folder others may enter";
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  ASSERT_EQ(::unlink(store.RowsFile().c_str()), 0);
  ASSERT_EQ(::mkfifo(store.RowsFile().c_str(), 0600), 0);
  EXPECT_EQ(SessionStore(folder).Read(), SessionState()) << "a named pipe";
}

namespace {

// The state a writer writes in its step `k`: rows whose count and texts
// tell k, a place that does too. Some steps are large, so that a kill
// lands inside a write.
SessionState StepState(std::uint64_t k) {
  SessionState state;
  const std::size_t count = k % 7 == 0 ? 3000 : 1 + k % 40;
  for (std::size_t i = 0; i < count; ++i)
    state.rows.push_back({"/step/" + std::to_string(k) + "/" + std::to_string(i) + ".ogg",
                          {"title " + std::to_string(k), "", "", std::int64_t(i)}});
  state.place.selected = int(k % count);
  state.place.song = HeldSong{0, state.rows[0].path, k * 1000, k % 2 == 0};
  return state;
}

// The step a state read back was written in; -1 when it is none.
std::int64_t StepOf(const SessionState& state) {
  if (state.rows.empty()) return -1;
  const std::string& path = state.rows[0].path;
  const std::int64_t k = std::stoll(path.substr(6, path.find('/', 6) - 6));
  return StepState(std::uint64_t(k)).rows == state.rows ? k : -2;
}

}  // namespace

// A child writes state after state and is killed at a random moment; the
// files read back hold a whole state: that of a step written, with its own
// place, or (killed between the two files) its rows without a place. A
// later round never reads an older step than an earlier round did.
TEST_F(SessionFolder, AWriterKilledAtAnyMomentLeavesAWholeStateBeforeOrAfter) {
  std::mt19937 random(20240612);
  constexpr std::uint64_t PerRound = 1'000'000;
  std::int64_t lastStep = -1;
  int withPlace = 0, withoutPlace = 0;
  for (std::uint64_t round = 0; round < 60; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SessionStore store(folder);
      for (std::uint64_t k = round * PerRound;; ++k) {
        const SessionState state = StepState(k);
        store.WriteRows(state.rows);
        // The place alone now and then, as a song plays on.
        for (std::uint64_t again = 0; again < k % 3; ++again) store.WritePlace(state.place);
        store.WritePlace(state.place);
      }
    }
    ::usleep(useconds_t(1000 + random() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const SessionState read = SessionStore(folder).Read();
    const std::int64_t step = StepOf(read);
    ASSERT_NE(step, -2) << "rows of no step after round " << round;
    if (step == -1) {
      ASSERT_EQ(read, SessionState()) << "round " << round;
      ASSERT_EQ(lastStep, -1) << "a session lost in round " << round;
      continue;
    }
    ASSERT_GE(step, lastStep) << "an older state after round " << round;
    lastStep = step;
    if (read.place == SessionPlace()) {
      ++withoutPlace;
    } else {
      ASSERT_EQ(read.place, StepState(std::uint64_t(step)).place) << "round " << round;
      ++withPlace;
    }
  }
  EXPECT_GT(withPlace, 0);
  EXPECT_GE(lastStep, 0);
  std::printf("states with their place: %d, rows alone: %d\n", withPlace, withoutPlace);
}

TEST_F(SessionFolder, TheWriterWritesTheLatestAndForgets) {
  const SessionState state = Sample();
  {
    session::SessionWriter writer{SessionStore(folder)};
    const auto rows = std::make_shared<const std::vector<SessionRow>>(state.rows);
    writer.Put(rows, {0, std::nullopt});
    // Later puts without rows keep the rows due.
    for (int selected = 1; selected <= 3; ++selected) writer.Put(nullptr, {selected, std::nullopt});
    writer.Put(nullptr, state.place);
    writer.Flush();
    EXPECT_EQ(writer.LastError(), 0);
    EXPECT_EQ(SessionStore(folder).Read(), state);

    writer.Forget();
    EXPECT_EQ(SessionStore(folder).Read(), SessionState());
    EXPECT_FALSE(std::filesystem::exists(SessionStore(folder).RowsFile()));
    EXPECT_FALSE(std::filesystem::exists(SessionStore(folder).PlaceFile()));
    // What is put before the writer goes is written.
    writer.Put(rows, state.place);
  }
  EXPECT_EQ(SessionStore(folder).Read(), state);

  // No folder can be made: the error is told, and the rows are written
  // with the next put once it can.
  const std::string blocked = base + "/blocked";
  WriteFile(blocked, "");
  session::SessionWriter writer{SessionStore(blocked + "/korvalen")};
  writer.Put(std::make_shared<const std::vector<SessionRow>>(state.rows), state.place);
  writer.Flush();
  EXPECT_NE(writer.LastError(), 0);
  ASSERT_EQ(::unlink(blocked.c_str()), 0);
  writer.Put(nullptr, state.place);
  writer.Flush();
  EXPECT_EQ(writer.LastError(), 0);
  EXPECT_EQ(SessionStore(blocked + "/korvalen").Read(), state);
}

TEST(SessionStoreDefault, FollowsTheStateHome) {
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const std::string saved = oldState ? oldState : "";
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("XDG_STATE_HOME", "/x/state/", 1);
  EXPECT_EQ(SessionStore::DefaultFolder(), "/x/state/korvalen");
  ::setenv("XDG_STATE_HOME", "relative", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(SessionStore::DefaultFolder(), "/home/u/.local/state/korvalen");
  ::setenv("HOME", home.c_str(), 1);
  if (oldState)
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}
