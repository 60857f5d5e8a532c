// The play commands against a small model of what they must do, over
// generated sequences of commands: play, pause, stop, previous, next, play
// list, play from here (a double-click), Open & play, selections, rows
// deleted and moved, seeks, the play modes (repeat the song or the list,
// shuffled, stop after the song), a session's song held at a frame, and
// songs heard in part or to their end. A shuffled order's picks are made
// known by the sequence: the model takes the same order (ShuffleOrder,
// whose own test holds it to each row once a pass). Rows name songs whose every frame
// tells which song it is and where in it (so what is heard can be checked
// frame by frame), and rows that do not play (a missing file, an unknown
// format, a damaged WAV), which list play passes over and marks. After every
// command the controller, the output, the list's marks and the audio
// layer's handles are held against the model. RapidCheck shrinks a
// failing sequence to a shortest one; RC_PARAMS="seed=N" replays one.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/AudioFixtures.h"
#include "../support/ControllerRig.h"
#include "../support/ManualOutput.h"
#include "../support/MpegFixtures.h"
#include "PlaybackController.h"
#include "ShuffleOrder.h"
#include "Sndlib.h"
#include "SongOpener.h"

namespace playback {

std::ostream& operator<<(std::ostream& os, PlaybackController::Mode mode) {
  static const char* const names[] = {"Idle", "Playing", "Paused", "ListPlaying", "ListPaused"};
  return os << names[int(mode)];
}

std::ostream& operator<<(std::ostream& os, PlaybackController::Status status) {
  static const char* const names[] = {"Stopped", "Playing", "Paused"};
  return os << names[int(status)];
}

}  // namespace playback

namespace {

// Unless told otherwise: 500 generated sequences, some 12,000 commands.
const bool ManySequences = [] { return setenv("RC_PARAMS", "max_success=500", 0) == 0; }();

using Mode = playback::PlaybackController::Mode;
using Status = playback::PlaybackController::Status;
using Action = fixtures::ControllerRig::Command;

// --- The songs -------------------------------------------------------------------

// Songs 0..3 play; the left sample names the song (sums of two names are no
// name, so two songs heard at once show), the right one counts its frames.
constexpr int SongCount = 4;
constexpr int Lengths[SongCount] = {2503, 3101, 4099, 5003};
constexpr std::int16_t Names[SongCount] = {1111, 2222, 4444, 8888};
// Rows that do not play: a missing file, a format the player does not know,
// and a WAV whose bytes are no WAV.
enum : int { Missing = SongCount, UnknownFormat, Damaged, PoolSize };

bool Plays(int entry) { return entry < SongCount; }

class Library {
 public:
  static const Library& Get() {
    static const Library library;
    return library;
  }
  const std::string& Path(int entry) const { return paths_[std::size_t(entry)]; }
  // Why a row that does not play is passed over: for the damaged WAV, what
  // the layer says of it (asked while it runs).
  std::string Reason(int entry) const {
    switch (entry) {
      case Missing: return "No such file or directory";
      case UnknownFormat: return "- unknown file format -";
      case Damaged: {
        static const std::string damaged = playback::OpenSong(Path(Damaged), Path(Damaged), false).reason;
        RC_ASSERT(!damaged.empty());
        return damaged;
      }
      default: return "";
    }
  }

 private:
  Library() {
    for (int song = 0; song < SongCount; ++song) {
      std::vector<std::int16_t> samples;
      for (int frame = 0; frame < Lengths[song]; ++frame) {
        samples.push_back(Names[song]);
        samples.push_back(std::int16_t(frame));
      }
      paths_.push_back(dir_.file("song" + std::to_string(song) + ".wav"));
      fixtures::writeWav16(paths_.back(), 44100, 2, samples);
    }
    paths_.push_back(dir_.file("gone.wav"));
    paths_.push_back(dir_.write("notes.txt", fixtures::Bytes(3000, 7)));
    paths_.push_back(dir_.write("damaged.wav", fixtures::junk(3000)));
  }
  fixtures::TempDir dir_;
  std::vector<std::string> paths_;
};

// --- The model -------------------------------------------------------------------

using playback::Repeat;

struct Model;

// The model's list as a shuffled order sees it.
class ModelRows final : public playback::ShuffleOrder::Rows {
 public:
  explicit ModelRows(const Model& m) : m_(m) {}
  int Count() const override;
  playback::ShuffleOrder::Key KeyAt(int row) const override;
  int RowOf(playback::ShuffleOrder::Key key) const override;
  bool PassedOver(int row) const override;

 private:
  const Model& m_;
};

struct Model {
  std::vector<int> rows;  // entries of the library
  std::vector<std::uint64_t> keys;  // each row's own
  std::uint64_t nextKey = 1;
  std::vector<bool> marked;  // the rows list play passed over, until they play
  std::set<int> found;       // the entries found not to play in this pass of list play
  Repeat repeat = Repeat::None;
  bool shuffle = false;
  bool stopAfter = false;
  playback::ShuffleOrder order;
  std::size_t pick = 0;  // what the order's random picks are in this step
  int selected = -1;
  Mode mode = Mode::Idle;
  int listIndex = 0;
  int current = -1;  // the entry that plays or is held
  int starts = 0;    // how many times a song started from its beginning
  std::string label = " - no song -";

  bool Held() const { return mode == Mode::Paused || mode == Mode::ListPaused; }
  bool Listing() const { return mode == Mode::ListPlaying || mode == Mode::ListPaused; }
  bool Sounding() const { return mode == Mode::Playing || mode == Mode::ListPlaying; }
  bool ValidRow(int row) const { return row >= 0 && row < int(rows.size()); }
  bool Wraps() const { return repeat == Repeat::List; }
  bool Plain() const { return !shuffle && !Wraps(); }
  void NewKeys() {
    keys.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) keys.push_back(nextKey++);
  }
  std::optional<int> Next() {
    order.SetChooser([pick = pick](std::size_t) { return pick; });
    return order.Next(ModelRows(*this), Wraps());
  }
  std::optional<int> Previous() { return order.Previous(ModelRows(*this)); }
};

int ModelRows::Count() const { return int(m_.rows.size()); }
playback::ShuffleOrder::Key ModelRows::KeyAt(int row) const { return m_.keys[std::size_t(row)]; }
int ModelRows::RowOf(playback::ShuffleOrder::Key key) const {
  const auto found = std::find(m_.keys.begin(), m_.keys.end(), key);
  return found == m_.keys.end() ? -1 : int(found - m_.keys.begin());
}
bool ModelRows::PassedOver(int row) const { return m_.found.contains(m_.rows[std::size_t(row)]); }

constexpr const char* NoName = "- this song has no name -";
constexpr const char* UnknownText = "- unknown file format -";

// Play's update rule, and the other rules.
bool PlayEnabled(const Model& m) { return m.selected >= 0 || m.Held(); }
bool SongEnabled(const Model& m) { return m.mode != Mode::Idle; }  // Pause, Stop
bool StepEnabled(const Model& m, int step) {
  if (m.Listing() && !m.Plain()) return !m.rows.empty();
  return m.selected >= 0 && m.ValidRow(m.selected + step);
}

void Stopped(Model& m) {
  m.mode = Mode::Idle;
  m.current = -1;
  m.listIndex = 0;
}

// A row list play found not to play: marked, and passed over for the rest
// of the pass.
void Unplayable(Model& m, int row) {
  m.marked[std::size_t(row)] = true;
  m.found.insert(m.rows[std::size_t(row)]);
}

// The row list play goes to from `row` in the play order, whatever it is.
std::optional<int> Neighbour(Model& m, int row, int direction) {
  if (m.shuffle) return direction > 0 ? m.Next() : m.Previous();
  const int rows = int(m.rows.size());
  if (m.ValidRow(row + direction)) return row + direction;
  if (!m.Wraps() || rows == 0) return std::nullopt;
  return ((row + direction) % rows + rows) % rows;
}

// The row's song starts; a row that plays has no mark.
void Started(Model& m, int row) {
  const int entry = m.rows[std::size_t(row)];
  m.current = entry;
  ++m.starts;
  m.label = Library::Get().Path(entry);
  m.marked[std::size_t(row)] = false;
}

// In list play the rows after the current one that do not play are passed
// over (and marked) on the way to the song queued next: the row itself
// when the song repeats, the next ones round the list when it comes round,
// the next picks when shuffled. A pass is over outside list play.
void LookAhead(Model& m) {
  if (!m.Listing()) m.found.clear();
  if (!m.Listing() || m.current < 0 || m.stopAfter) return;
  const auto plays = [&](int row) { return Plays(m.rows[std::size_t(row)]); };
  if (m.repeat == Repeat::Song) {
    if (m.ValidRow(m.listIndex) && !plays(m.listIndex)) Unplayable(m, m.listIndex);
    return;
  }
  if (m.shuffle) {
    while (const std::optional<int> row = m.Next()) {
      if (plays(*row)) return;
      Unplayable(m, *row);
    }
    return;
  }
  const int rows = int(m.rows.size());
  const int last = m.Wraps() ? m.listIndex + rows : rows - 1;
  for (int step = m.listIndex + 1; step <= last; ++step) {
    const int row = step % rows;
    if (plays(row)) return;
    Unplayable(m, row);
  }
}

// Play's steps on the selected row: what plays is stopped first. A row that
// does not play ends list play; it is not marked (it says so itself).
void OpenSelected(Model& m) {
  if (m.mode != Mode::Idle) m.label = NoName;
  const bool listing = m.Listing();
  if (m.selected >= 0 && Plays(m.rows[std::size_t(m.selected)])) {
    Started(m, m.selected);
    m.mode = listing ? Mode::ListPlaying : Mode::Playing;
    return;
  }
  if (!listing) m.label = UnknownText;
  Stopped(m);
}

void Play(Model& m) {
  if (m.mode == Mode::Paused) {
    m.mode = Mode::Playing;
  } else if (m.mode == Mode::ListPaused) {
    m.mode = Mode::ListPlaying;
  } else {
    OpenSelected(m);
  }
}

void Stop(Model& m) {
  m.label = NoName;
  Stopped(m);
}

// List play ends; a song that plays or is held goes on by itself.
void EndList(Model& m) {
  m.listIndex = 0;
  if (!m.Listing()) return;
  m.mode = m.mode == Mode::ListPaused ? Mode::Paused : Mode::Playing;
}

// One turn of list play from ListIndex on, after a skip (what plays is
// stopped, a held output let go), at a song's end (nothing plays; a pause
// holds the next song too), or at the start of list play with nothing
// playing. Rows that do not play are marked and passed over in the
// direction of travel; with none left there list play ends, the last row
// tried selected.
enum class Before { Skip, End, Nothing };

void Turn(Model& m, Before before, int direction) {
  bool held = m.Held();
  if (before == Before::Skip) {
    m.label = NoName;
    held = false;
  }
  int row = m.listIndex;
  if (!m.ValidRow(row)) {
    m.selected = -1;
    Stopped(m);
    return;
  }
  for (int tried = 1;; ++tried) {
    if (Plays(m.rows[std::size_t(row)])) {
      m.selected = m.listIndex = row;
      Started(m, row);
      m.mode = held ? Mode::ListPaused : Mode::ListPlaying;
      if (m.shuffle) m.order.Arrived(m.keys[std::size_t(row)]);
      return;
    }
    Unplayable(m, row);
    if (tried >= int(m.rows.size())) break;
    const std::optional<int> next = Neighbour(m, row, direction);
    if (!next) break;
    row = *next;
  }
  m.selected = row;
  Stopped(m);
}

void Skip(Model& m, int step) {
  if (!m.Listing()) {
    const int row = m.selected;
    if (SongEnabled(m)) Stop(m);
    m.selected = m.ValidRow(row + step) ? row + step : -1;
    if (PlayEnabled(m)) Play(m);
    return;
  }
  if (m.Plain()) {
    m.listIndex += step;
    if (m.listIndex == int(m.rows.size())) {
      EndList(m);
      return;
    }
  } else {
    const std::optional<int> row = Neighbour(m, m.listIndex, step);
    if (!row) {
      if (step > 0) EndList(m);
      return;
    }
    m.listIndex = *row;
  }
  Turn(m, Before::Skip, step);
}

// List play begins at `row`, in a new pass.
void BeginList(Model& m, int row) {
  const bool active = m.mode != Mode::Idle;
  m.found.clear();
  m.mode = Mode::ListPlaying;
  m.listIndex = row;
  Turn(m, active ? Before::Skip : Before::Nothing, +1);
}

void PlayList(Model& m) {
  if (m.Held()) {
    Play(m);
    return;
  }
  m.found.clear();
  m.order.Clear();
  BeginList(m, m.shuffle ? m.Next().value_or(0) : 0);
}

// Play from here: list play from the row on.
void PlayFrom(Model& m, int row) {
  m.order.Clear();
  BeginList(m, row);
}

// The song ended by itself: stop after it (once), the song again, or the
// next row in the play order.
void SongEnd(Model& m) {
  if (m.stopAfter) {
    m.stopAfter = false;
    Stopped(m);
    return;
  }
  if (!m.Listing()) {
    if (m.repeat == Repeat::Song) {
      ++m.starts;
      return;
    }
    Stopped(m);
    return;
  }
  if (m.repeat == Repeat::Song) {
    Turn(m, Before::End, +1);
    return;
  }
  if (m.Plain()) {
    ++m.listIndex;
    if (m.listIndex == int(m.rows.size())) {
      Stopped(m);
      return;
    }
  } else {
    const std::optional<int> row = Neighbour(m, m.listIndex, +1);
    if (!row) {
      Stopped(m);
      return;
    }
    m.listIndex = *row;
  }
  Turn(m, Before::End, +1);
}

void SetMode(Model& m, Repeat repeat, bool shuffle) {
  if (shuffle != m.shuffle) {
    m.order.Clear();
    if (shuffle && m.Listing() && m.current >= 0 && m.ValidRow(m.listIndex))
      m.order.Arrived(m.keys[std::size_t(m.listIndex)]);
  }
  m.repeat = repeat;
  m.shuffle = shuffle;
}

// A session's song, held at a frame: from Idle only.
void Restore(Model& m, int row, bool listPlay) {
  m.selected = row;
  if (!Plays(m.rows[std::size_t(row)])) {
    m.label = NoName;
    return;
  }
  Started(m, row);
  m.mode = listPlay ? Mode::ListPaused : Mode::Paused;
  if (!listPlay) return;
  m.listIndex = row;
  m.order.Clear();
  if (m.shuffle) m.order.Arrived(m.keys[std::size_t(row)]);
}

// --- The system under test ------------------------------------------------------

constexpr auto Patience = std::chrono::seconds(5);

// Which song a frame is from and where in it; -1 when it is no song's.
std::pair<int, int> Decode(const std::int16_t* frame) {
  const auto name = std::find(std::begin(Names), std::end(Names), frame[0]);
  if (name == std::end(Names)) return {-1, -1};
  return {int(name - std::begin(Names)), frame[1]};
}

struct Sut {
  explicit Sut(const std::vector<int>& rows) {
    auto manual = std::make_unique<fixtures::ManualOutput>();
    output = manual.get();
    RC_ASSERT(SND_InitOutput(std::move(manual)) != 0);
    SND_Start();
    rig = std::make_unique<fixtures::ControllerRig>();
    rig->controller().SetShuffleChooser([this](std::size_t) { return pick; });
    rig->setRows(Paths(rows));
  }
  ~Sut() {
    rig->close();
    rig.reset();
    SND_Free();
  }

  static std::vector<std::string> Paths(const std::vector<int>& entries) {
    std::vector<std::string> paths;
    for (int entry : entries) paths.push_back(Library::Get().Path(entry));
    return paths;
  }

  // A seek in the song of the `starts`th start was done by the layer: the
  // next frame heard of that song is the target.
  void Sought(int starts, int frame) { seek = {starts, frame}; }
  // The frame that a song of the `starts`th start must go on with: the
  // seek's target, or `next`.
  int Expected(int starts, int next) const { return seek && seek->first == starts ? seek->second : next; }
  // The furthest the song may be once the seek is heard.
  int Furthest(int starts, int next) const { return std::max(next, Expected(starts, next)); }

  // Takes what a block carried: each frame continues the song that `before`
  // plays, or starts it from its first frame when it was not heard yet
  // (from a seek's target, when one was done before it was heard); once it
  // has been heard to its end, `after`'s song may start.
  void Take(const std::int16_t* frames, std::size_t count, const Model& before, const Model& after) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto [song, frame] = Decode(frames + 2 * i);
      RC_ASSERT(song >= 0);  // one song at a time, nothing else
      const bool beforeHeard = heardStarts == before.starts;
      const bool known = beforeHeard || heardStarts == after.starts;
      if (known && song == heardSong && frame == Expected(heardStarts, nextFrame) && frame < Lengths[heardSong]) {
        seek.reset();
        nextFrame = frame + 1;
        if (nextFrame == Lengths[heardSong]) wholeStarts = heardStarts;
        continue;
      }
      RC_ASSERT(frame == Expected(!beforeHeard ? before.starts : after.starts, 0));
      seek.reset();
      RC_ASSERT(heardStarts != after.starts);
      if (!beforeHeard) {
        RC_ASSERT(song == before.current);
        heardStarts = before.starts;
      } else {
        // The next song follows only the whole of this one.
        RC_ASSERT(after.starts != before.starts);
        RC_ASSERT(nextFrame == Lengths[heardSong]);
        RC_ASSERT(song == after.current);
        heardStarts = after.starts;
      }
      heardSong = song;
      nextFrame = frame + 1;
    }
  }

  // Renders a block of `frames` as a device asks for it. No sound yet (the
  // decoder thread is still at work): the device's time passes.
  std::size_t Render(std::size_t frames, const Model& before, const Model& after) {
    const std::size_t sound = output->render(frames);
    if (sound == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    Take(output->lastBlock().data(), sound, before, after);
    // The rest of the block is silence.
    const auto& block = output->lastBlock();
    RC_ASSERT(std::all_of(block.begin() + std::ptrdiff_t(sound * 2), block.end(), [](std::int16_t s) { return s == 0; }));
    return sound;
  }

  std::unique_ptr<fixtures::ControllerRig> rig;
  fixtures::ManualOutput* output = nullptr;
  int heardSong = -1;
  int heardStarts = -1;  // the model's count of starts when it started
  int nextFrame = 0;
  int wholeStarts = -1;  // the same of the last song heard to its end
  std::optional<std::pair<int, int>> seek;  // done and not heard yet: the song's start count, the frame
  std::size_t pick = 0;  // the shuffled order's picks in this step
};

// What the controller, the output and the layer show after each command.
void Agrees(const Model& m, Sut& sut) {
  playback::PlaybackController& c = sut.rig->controller();
  const PlaybackState& state = c.State();
  RC_ASSERT(c.CurrentMode() == m.mode);
  RC_ASSERT(state.ListMode == m.Listing());
  RC_ASSERT(state.Paused == m.Held());
  RC_ASSERT(state.ListIndex == m.listIndex);
  RC_ASSERT(sut.rig->selected() == m.selected);
  std::vector<std::string> marks;
  for (std::size_t row = 0; row < m.rows.size(); ++row)
    marks.push_back(m.marked[row] ? Library::Get().Reason(m.rows[row]) : std::string());
  RC_ASSERT(sut.rig->marks() == marks);
  RC_ASSERT(c.Display().songName == m.label);
  RC_ASSERT(c.CurrentPlayMode() == (playback::PlayMode{m.repeat, m.shuffle}));
  RC_ASSERT(c.StopAfterCurrent() == m.stopAfter);
  const Status status = m.Sounding() ? Status::Playing : m.Held() ? Status::Paused : Status::Stopped;
  RC_ASSERT(c.CurrentStatus() == status);
  // A held output is what the desktop sees as paused; a song is held then.
  RC_ASSERT(sut.output->paused() == m.Held());
  if (m.current >= 0) {
    RC_ASSERT(state.SourceFile == Library::Get().Path(m.current));
    RC_ASSERT(c.PlayingChannel() != 0u);
    RC_ASSERT(SND_ChannelIsActive(c.PlayingChannel()) != 0);
  } else {
    RC_ASSERT(c.PlayingChannel() == 0u);
  }
  // Every handle the layer holds is one the controller holds: none leaked,
  // none freed behind its back.
  std::set<SND_HANDLE> held{state.MusicHandle, state.StreamHandle, c.QueuedChannel()};
  held.erase(0);
  RC_ASSERT(SND_HandleCount() == held.size());
  // Rows to play are never stuck behind a command that does nothing.
  if (!m.rows.empty()) RC_ASSERT(c.A_PlayListUpdate());
  RC_ASSERT(sut.rig->errors.empty());
}

// Every entry at any size: inRange narrows its range with the size, and the
// lists are generated at a small one (at size 6 it would give song 0 and the
// missing file only).
rc::Gen<int> Entries() {
  const auto any = [](int from, int to) { return rc::gen::resize(rc::kNominalSize, rc::gen::inRange(from, to)); };
  return rc::gen::weightedOneOf<int>({{6, any(0, SongCount)}, {1, any(int(Missing), int(PoolSize))}});
}

// The window's commands, the list's changes, and the device hearing the
// song that plays in part, to its end, or hearing silence.
enum class Kind { Play, Pause, Stop, Prev, Next, PlayList, OpenPlay, Select, DoubleClick, DeleteRow, MoveRow, Hear,
                  HearToTheEnd, HearSilence, Seek, SetMode, StopAfter, Restore };
constexpr const char* KindNames[] = {"Play",      "Pause",     "Stop",    "Previous", "Next",
                                     "PlayList",  "OpenPlay",  "Select",  "DoubleClick", "DeleteRow",
                                     "MoveRow",   "Hear",      "HearToTheEnd", "HearSilence", "Seek",
                                     "SetMode",   "StopAfter", "Restore"};

// A window command's update rule, as the model has it.
bool Enabled(Kind kind, const Model& m) {
  switch (kind) {
    case Kind::Play: return PlayEnabled(m);
    case Kind::Pause:
    case Kind::Stop: return SongEnabled(m);
    case Kind::Prev: return StepEnabled(m, -1);
    case Kind::Next: return StepEnabled(m, +1);
    case Kind::PlayList: return !m.rows.empty();
    default: return true;
  }
}

void MoveInModel(Model& m, int from, int to) {
  const int entry = m.rows[std::size_t(from)];
  m.rows.erase(m.rows.begin() + from);
  m.rows.insert(m.rows.begin() + to, entry);
  const std::uint64_t key = m.keys[std::size_t(from)];
  m.keys.erase(m.keys.begin() + from);
  m.keys.insert(m.keys.begin() + to, key);
  const bool marked = m.marked[std::size_t(from)];
  m.marked.erase(m.marked.begin() + from);
  m.marked.insert(m.marked.begin() + to, marked);
  if (m.selected == from)
    m.selected = to;
  else if (from < m.selected && to >= m.selected)
    --m.selected;
  else if (from > m.selected && to <= m.selected && m.selected >= 0)
    ++m.selected;
}

void DeleteInModel(Model& m, int row) {
  m.rows.erase(m.rows.begin() + row);
  m.keys.erase(m.keys.begin() + row);
  m.marked.erase(m.marked.begin() + row);
  if (m.selected == row)
    m.selected = -1;
  else if (m.selected > row)
    --m.selected;
}

// Open & play with the chosen files: they replace the list (list play, when
// it runs, looks ahead in the new rows at once); more than one plays as list
// play, one ends list play and plays alone.
void OpenPlayInModel(Model& m, const std::vector<int>& chosen) {
  m.rows = chosen;
  m.NewKeys();
  m.marked.assign(chosen.size(), false);
  m.selected = -1;
  LookAhead(m);
  if (m.rows.size() > 1) {
    PlayList(m);
    return;
  }
  EndList(m);
  m.selected = 0;
  Play(m);
}

// The device hears `frames` frames of the song that plays, not its end.
void HearSome(const Model& m, Sut& sut, int frames, int block) {
  const int heardBefore = sut.Furthest(m.starts, sut.heardStarts == m.starts ? sut.nextFrame : 0);
  int left = std::min(frames, Lengths[m.current] - heardBefore - 1);
  const auto deadline = std::chrono::steady_clock::now() + Patience;
  while (left > 0) {
    RC_ASSERT(std::chrono::steady_clock::now() < deadline);
    left -= int(sut.Render(std::size_t(std::min(left, block)), m, m));
  }
}

// The device hears the song that plays to its end, in blocks that may run
// on into the next one; the end is told.
void HearToTheEnd(const Model& m, const Model& after, Sut& sut, int block) {
  const SND_HANDLE channel = sut.rig->controller().PlayingChannel();
  const auto deadline = std::chrono::steady_clock::now() + Patience;
  while (sut.wholeStarts != m.starts) {
    RC_ASSERT(std::chrono::steady_clock::now() < deadline);
    sut.Render(std::size_t(block), m, after);
  }
  RC_ASSERT(sut.rig->waitForEnd(channel));
  sut.rig->deliverEnds();
}

// One step of a sequence: what it is, on which rows or how much is heard.
struct Step : rc::state::Command<Model, Sut> {
  Kind kind;
  int first = 0, second = 0;  // rows; or frames and block size heard; Restore: the row and frame
  std::vector<int> chosen;    // Open & play's files
  Repeat repeat = Repeat::None;  // SetMode
  bool on = false;               // SetMode: shuffled; StopAfter; Restore: in list play
  std::size_t pick = *rc::gen::inRange<std::size_t>(0, 7);

  explicit Step(const Model& m)
      : kind(*rc::gen::weightedElement<Kind>({{3, Kind::Play}, {2, Kind::Pause}, {2, Kind::Stop}, {2, Kind::Prev},
                                              {3, Kind::Next}, {3, Kind::PlayList}, {1, Kind::OpenPlay},
                                              {2, Kind::Select}, {2, Kind::DoubleClick}, {1, Kind::DeleteRow},
                                              {1, Kind::MoveRow}, {4, Kind::Hear}, {6, Kind::HearToTheEnd},
                                              {2, Kind::HearSilence}, {2, Kind::Seek}, {2, Kind::SetMode},
                                              {1, Kind::StopAfter}, {1, Kind::Restore}})) {
    const int rows = std::max(1, int(m.rows.size()));
    switch (kind) {
      case Kind::Select: first = *rc::gen::inRange(-1, rows); break;
      case Kind::DoubleClick:
      case Kind::DeleteRow: first = *rc::gen::inRange(0, rows); break;
      case Kind::MoveRow:
        first = *rc::gen::inRange(0, rows);
        second = *rc::gen::inRange(0, rows);
        break;
      case Kind::OpenPlay:
        chosen = *rc::gen::resize(3, rc::gen::nonEmpty(rc::gen::container<std::vector<int>>(Entries())));
        break;
      case Kind::Hear: first = *rc::gen::inRange(1, 3000); [[fallthrough]];
      case Kind::HearToTheEnd: second = *rc::gen::inRange(64, 2049); break;
      // Within the song, short of its last frame.
      case Kind::Seek: first = *rc::gen::inRange(0, Lengths[0] - 1); break;
      case Kind::SetMode:
        repeat = *rc::gen::element(Repeat::None, Repeat::Song, Repeat::List);
        on = *rc::gen::arbitrary<bool>();
        break;
      case Kind::StopAfter: on = *rc::gen::arbitrary<bool>(); break;
      case Kind::Restore:
        first = *rc::gen::inRange(0, rows);
        second = *rc::gen::inRange(0, Lengths[0] - 1);
        on = *rc::gen::arbitrary<bool>();
        break;
      default: break;
    }
  }

  void checkPreconditions(const Model& m) const override {
    const int rows = int(m.rows.size());
    switch (kind) {
      case Kind::Select: RC_PRE(first < rows); break;
      case Kind::DoubleClick:
      case Kind::DeleteRow: RC_PRE(first < rows); break;
      case Kind::MoveRow: RC_PRE(first < rows && second < rows); break;
      case Kind::Hear:
      case Kind::HearToTheEnd: RC_PRE(m.Sounding()); break;
      case Kind::HearSilence: RC_PRE(m.mode == Mode::Idle); break;
      // A session is restored at the start, with nothing playing.
      case Kind::Restore: RC_PRE(m.mode == Mode::Idle && first < rows); break;
      case Kind::Seek: {
        // Evaluated apart: RC_PRE takes its expression apart, || included.
        const bool withinSong = m.current < 0 || first < Lengths[m.current] - 1;
        RC_PRE(withinSong);
        break;
      }
      default: break;
    }
  }

  void apply(Model& m) const override {
    m.pick = pick;
    switch (kind) {
      case Kind::Play:
        if (Enabled(kind, m)) Play(m);
        break;
      case Kind::Pause:
        if (m.mode == Mode::Playing) m.mode = Mode::Paused;
        if (m.mode == Mode::ListPlaying) m.mode = Mode::ListPaused;
        break;
      case Kind::Stop:
        if (Enabled(kind, m)) Stop(m);
        break;
      case Kind::Prev:
      case Kind::Next:
        if (Enabled(kind, m)) Skip(m, kind == Kind::Prev ? -1 : +1);
        break;
      case Kind::PlayList:
        if (Enabled(kind, m)) PlayList(m);
        break;
      case Kind::OpenPlay: OpenPlayInModel(m, chosen); break;
      case Kind::Select: m.selected = first; break;
      case Kind::DoubleClick:
        m.selected = first;
        PlayFrom(m, first);
        break;
      case Kind::DeleteRow: DeleteInModel(m, first); break;
      case Kind::MoveRow: MoveInModel(m, first, second); break;
      case Kind::HearToTheEnd: SongEnd(m); break;
      case Kind::SetMode:
        SetMode(m, repeat, on);
        LookAhead(m);
        break;
      case Kind::StopAfter: m.stopAfter = on; break;
      case Kind::Restore: Restore(m, first, on); break;
      case Kind::Hear:
      case Kind::HearSilence:
      case Kind::Seek: break;
    }
    LookAhead(m);
  }

  void run(const Model& m, Sut& sut) const override {
    fixtures::ControllerRig& rig = *sut.rig;
    const Model after = nextState(m);
    sut.pick = pick;
    switch (kind) {
      case Kind::Play: RC_ASSERT(rig.run(Action::Play) == Enabled(kind, m)); break;
      case Kind::Pause: RC_ASSERT(rig.run(Action::Pause) == Enabled(kind, m)); break;
      case Kind::Stop: RC_ASSERT(rig.run(Action::Stop) == Enabled(kind, m)); break;
      case Kind::Prev: RC_ASSERT(rig.run(Action::Prev) == Enabled(kind, m)); break;
      case Kind::Next: RC_ASSERT(rig.run(Action::Next) == Enabled(kind, m)); break;
      case Kind::PlayList: RC_ASSERT(rig.run(Action::PlayList) == Enabled(kind, m)); break;
      case Kind::OpenPlay:
        rig.answerOpenDialog(Sut::Paths(chosen));
        RC_ASSERT(rig.run(Action::OpenPlay));
        break;
      case Kind::Select: rig.select(first); break;
      case Kind::DoubleClick: rig.doubleClick(first); break;
      case Kind::DeleteRow: rig.deleteRow(first); break;
      case Kind::MoveRow: rig.moveRow(first, second); break;
      case Kind::Hear: HearSome(m, sut, first, second); break;
      case Kind::HearToTheEnd: HearToTheEnd(m, after, sut, second); break;
      case Kind::HearSilence:
        // Nothing plays: a device hears silence, also of a song that was
        // queued.
        for (int i = 0; i < 3; ++i) RC_ASSERT(sut.Render(1024, m, m) == 0u);
        break;
      case Kind::SetMode: rig.controller().SetPlayMode({repeat, on}); break;
      case Kind::StopAfter: rig.controller().SetStopAfterCurrent(on); break;
      case Kind::Restore: {
        playback::PlaybackController& c = rig.controller();
        RC_ASSERT(c.RestoreHeld(first, std::uint64_t(second), on) == (after.current >= 0));
        if (after.current < 0) break;
        // Held there: Play goes on from that frame.
        RC_ASSERT(c.PositionFrames() == std::uint64_t(second));
        if (second > 0) sut.Sought(after.starts, second);
        break;
      }
      case Kind::Seek: {
        playback::PlaybackController& c = rig.controller();
        RC_ASSERT(c.CanSeek() == (m.current >= 0));
        c.SeekTo(std::uint64_t(first));
        if (m.current < 0) break;
        // Shown at once, paused or not; once the layer has done it, the
        // next frame heard is the target's.
        RC_ASSERT(c.PositionFrames() == std::uint64_t(first));
        RC_ASSERT(c.Display().song.position == std::uint64_t(first) * 4);
        const auto deadline = std::chrono::steady_clock::now() + Patience;
        while (SND_ChannelIsSeeking(c.PlayingChannel()) != 0) {
          RC_ASSERT(std::chrono::steady_clock::now() < deadline);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        sut.Sought(m.starts, first);
        break;
      }
    }
    Agrees(after, sut);
  }

  void show(std::ostream& os) const override {
    os << KindNames[int(kind)];
    if (pick != 0) os << "[pick " << pick << "]";
    switch (kind) {
      case Kind::Select:
      case Kind::DoubleClick:
      case Kind::DeleteRow: os << "(" << first << ")"; break;
      case Kind::MoveRow: os << "(" << first << ", " << second << ")"; break;
      case Kind::Hear: os << "(" << first << " frames in blocks of " << second << ")"; break;
      case Kind::HearToTheEnd: os << "(blocks of " << second << ")"; break;
      case Kind::Seek: os << "(" << first << ")"; break;
      case Kind::SetMode:
        os << "(" << playback::RepeatName(repeat) << (on ? ", shuffled" : "") << ")";
        break;
      case Kind::StopAfter: os << "(" << on << ")"; break;
      case Kind::Restore: os << "(" << first << " at " << second << (on ? ", list play" : "") << ")"; break;
      case Kind::OpenPlay:
        os << "(";
        for (int entry : chosen) os << " " << entry;
        os << " )";
        break;
      default: break;
    }
  }
};

}  // namespace

class ControllerModel : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

RC_GTEST_FIXTURE_PROP(ControllerModel, EveryCommandSequenceKeepsToTheModel, ()) {
  Model initial;
  initial.rows = *rc::gen::resize(6, rc::gen::container<std::vector<int>>(Entries())).as("rows at the start");
  initial.NewKeys();
  initial.marked.assign(initial.rows.size(), false);
  Sut sut(initial.rows);
  rc::state::check(initial, sut, rc::state::gen::execOneOfWithArgs<Step>());
}
