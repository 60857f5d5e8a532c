#include "PlaybackController.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "MusicPackage.h"
#include "SongOpener.h"

namespace playback {

namespace {

// The display's notice while the layer's sound server is away.
constexpr const char* SoundServerGone = "Sound server went away";

}  // namespace


namespace {

using C = PlaybackController;

// Releases a handle whose song has ended by itself: it holds the decoder and
// the open file until then.
template <typename Free>
void ReleaseEnded(SND_HANDLE& handle, Free free) {
  if (handle != 0 && SND_ChannelIsActive(handle) == 0) {
    free(handle);
    handle = 0;
  }
}

}  // namespace

// What every command and event does in every mode: one row per mode, one
// column per event. Update rules have run before a command gets here.
// clang-format off
const C::Transition C::Transitions[ModeCount][EventCount] = {
  //                Play              Pause       Stop      Skip                PlayList        PlayOne        SongEnded       RowsChanged  Seek          PlayFrom        Restore
  /* Idle */        {&C::PlaySelected, &C::Ignore, &C::Halt, &C::StepSelection, &C::StartList, &C::PlayOnly, &C::Ignore,     &C::Recount, &C::Ignore,   &C::StartHere, &C::RestoreSession},
  /* Playing */     {&C::PlaySelected, &C::Hold,   &C::Halt, &C::StepSelection, &C::StartList, &C::PlayOnly, &C::FinishSong, &C::Recount, &C::SeekSong, &C::StartHere, &C::Ignore},
  /* Paused */      {&C::Resume,       &C::Hold,   &C::Halt, &C::StepSelection, &C::Resume,    &C::PlayOnly, &C::FinishSong, &C::Recount, &C::SeekSong, &C::StartHere, &C::Ignore},
  /* ListPlaying */ {&C::PlaySelected, &C::Hold,   &C::Halt, &C::StepList,      &C::StartList, &C::PlayOnly, &C::NextTurn,   &C::Recount, &C::SeekSong, &C::StartHere, &C::Ignore},
  /* ListPaused */  {&C::Resume,       &C::Hold,   &C::Halt, &C::StepList,      &C::Resume,    &C::PlayOnly, &C::NextTurn,   &C::Recount, &C::SeekSong, &C::StartHere, &C::Ignore},
};
// clang-format on

PlaybackController::PlaybackController(PlayerHost& host) : host_(host) { state_.TempDir = folder_.Path(); }

PlaybackController::~PlaybackController() = default;

// ---------------------------------------------------------------- the machine

void PlaybackController::Fire(const Occurrence& occurrence) {
  if (closed_) return;
  // What comes in while a transition runs (a row selected by it, or an
  // event dispatched while an MP3 is analysed) waits for its end; the total
  // bar follows the rows at once.
  deferred_.push_back(occurrence);
  if (firing_) {
    if (occurrence.event == Event::RowsChanged) Recount(occurrence);
    return;
  }
  firing_ = true;
  std::exception_ptr error;
  while (!deferred_.empty() && !closed_) {
    const Occurrence next = deferred_.front();
    deferred_.erase(deferred_.begin());
    try {
      Run(next);
    } catch (...) {
      if (!error) error = std::current_exception();
      SettleAfterError();
    }
    SettleNext();
  }
  deferred_.clear();
  firing_ = false;
  display_.notice = SND_OutputLost() ? SoundServerGone : "";
  if (error) std::rethrow_exception(error);
}

void PlaybackController::OutputLost() {
  if (mode_ == Mode::Playing || mode_ == Mode::ListPlaying)
    Fire({Event::Pause});
  else
    display_.notice = SND_OutputLost() ? SoundServerGone : "";
}

void PlaybackController::Run(const Occurrence& occurrence) {
  // A song that has ended in the layer, whose end has not been told yet,
  // ends first: a command acts on what is heard now. After an end, the song
  // that followed may have ended as well.
  if (occurrence.event == Event::RowsChanged) {
    Dispatch(occurrence);
    return;
  }
  CatchUp();
  Dispatch(occurrence);
  CatchUp();
}

void PlaybackController::CatchUp() {
  while (playing_ != 0 && SND_ChannelIsActive(playing_) == 0 &&
         (SND_ChannelHasEnded(playing_) != 0 || SND_ChannelHasFailed(playing_) != 0))
    Dispatch({Event::SongEnded, 0, playing_});
}

void PlaybackController::Dispatch(const Occurrence& occurrence) {
  const Transition& transition = Transitions[int(mode_)][int(occurrence.event)];
  (this->*transition)(occurrence);
}

void PlaybackController::Enter(Mode mode) {
  mode_ = mode;
  state_.Paused = Held();
  state_.ListMode = Listing();
  if (!Listing()) unplayable_.clear();  // the pass is over
}

bool PlaybackController::SongActive() const {
  return AnyChannelActive(state_) || (next_ && SND_ChannelIsActive(next_->handle) != 0);
}

PlaybackController::Status PlaybackController::CurrentStatus() const {
  switch (mode_) {
    case Mode::Playing:
    case Mode::ListPlaying: return Status::Playing;
    case Mode::Paused:
    case Mode::ListPaused: return Status::Paused;
    case Mode::Idle: break;
  }
  return Status::Stopped;
}

// ---------------------------------------------------------------- transitions

void PlaybackController::Ignore(const Occurrence&) {}

// Play: the selected row, after stopping what plays; list play goes on.
void PlaybackController::PlaySelected(const Occurrence&) {
  if (!StartSelectedRow()) Stopped();
}

// Play, or Play list, while paused: the held song goes on.
void PlaybackController::Resume(const Occurrence&) {
  const Mode held = mode_;
  Enter(mode_ == Mode::ListPaused ? Mode::ListPlaying : Mode::Playing);
  // A device that cannot be opened ends the song as failed; with no sound
  // server to go on with, the song stays held.
  if (!SND_Start() && SND_OutputLost()) Enter(held);
}

// Pause does not toggle: a second Pause keeps the output held.
void PlaybackController::Hold(const Occurrence&) {
  SND_Pause();
  SND_ChannelPause(0);
  Enter(Listing() ? Mode::ListPaused : Mode::Paused);
}

// Stop: list play ends, the channels go, a held output is let go.
void PlaybackController::Halt(const Occurrence&) {
  CancelNext();
  state_.ListIndex = 0;
  StopChannels();
  Enter(Mode::Idle);
}

// Previous or next outside list play: Stop, the neighbouring row selected,
// Play, each through its update rule.
void PlaybackController::StepSelection(const Occurrence& occurrence) {
  const int row = host_.SelectedRow();
  if (A_StopUpdate()) Dispatch({Event::Stop});
  host_.SelectRow(row + occurrence.step);
  if (A_PlayUpdate()) Dispatch({Event::Play});
}

// Previous or next in list play: list play moves to its neighbouring row at
// once, or on past those that do not play. Past the last row it ends, and
// the song goes on by itself.
// Shuffled or round again, the play order gives the neighbour; at the start
// of the order Previous does nothing.
void PlaybackController::StepList(const Occurrence& occurrence) {
  const std::optional<int> row = StepTarget(occurrence.step);
  if (!row) {
    if (occurrence.step > 0 || InListOrder()) EndListPlay();
    return;
  }
  state_.ListIndex = *row;
  Turn(occurrence.step);
}

std::optional<int> PlaybackController::StepTarget(int step) {
  if (!InListOrder()) return Neighbour(state_.ListIndex, step);
  const int row = state_.ListIndex + step;
  if (row == host_.RowCount()) return std::nullopt;
  return row;
}

// Play list: from the first row, or shuffled from a row picked at random.
void PlaybackController::StartList(const Occurrence&) {
  unplayable_.clear();  // a new pass: every row is tried again
  shuffle_.Clear();
  int first = 0;
  if (playMode_.shuffle) first = shuffle_.Next(orderRows_, false).value_or(0);
  BeginList(first);
}

// Play from here: list play from the selected row on.
void PlaybackController::StartHere(const Occurrence&) {
  const int row = host_.SelectedRow();
  if (row < 0 || row >= host_.RowCount()) return;
  unplayable_.clear();
  shuffle_.Clear();
  BeginList(row);
}

void PlaybackController::BeginList(int row) {
  CancelNext();
  if (Held()) StopChannels();  // the held song goes, and the output with it
  unplayable_.clear();
  state_.ListIndex = row;
  Enter(Mode::ListPlaying);
  display_.total = {std::uint64_t(host_.RowCount()), 0};
  display_.song.position = 0;
  Turn(+1);
}

// A song of an earlier session, held where it was heard: nothing of it is
// heard before Play.
void PlaybackController::RestoreSession(const Occurrence& occurrence) {
  const int row = occurrence.step;
  if (row < 0 || row >= host_.RowCount()) return;
  host_.SelectRow(row);
  SND_Pause();
  std::string refusal;
  bool started = false;
  try {
    started = OpenAndPlay(host_.RowPath(row), refusal);
  } catch (const std::exception&) {
    // A package that no longer extracts: no song is held.
  }
  if (!started) {
    StopChannels();
    SND_Start();
    Enter(Mode::Idle);
    return;
  }
  Took();
  if (occurrence.target > 0 && occurrence.target < LengthFrames()) {
    SND_ChannelSeek(playing_, occurrence.target);
    sought_ = occurrence.target;
  }
  ShowPosition(playing_);
  Played(row);
  if (occurrence.toOrder) {
    state_.ListIndex = row;
    Enter(Mode::ListPaused);
    display_.total = {std::uint64_t(host_.RowCount()), std::uint64_t(row) + 1};
    shuffle_.Clear();
    if (playMode_.shuffle) shuffle_.Arrived(host_.RowKey(row));
  } else {
    Enter(Mode::Paused);
  }
  host_.ShowSelectedRow();
}

// The end of Open & play with one row: list play ends before the row plays.
void PlaybackController::PlayOnly(const Occurrence&) {
  EndListPlay();
  host_.SelectRow(0);
  if (A_PlayUpdate()) Dispatch({Event::Play});
}

// The song ended by itself outside list play; a pause with no song left is
// no pause.
void PlaybackController::FinishSong(const Occurrence& occurrence) {
  if (occurrence.channel != playing_) return;
  const bool failed = SND_ChannelHasFailed(playing_) != 0;
  if (!failed && !UseStopAfter() && Again()) return;
  Stopped();
  if (failed) throw SoundDeviceError();
}

// The song ended by itself in list play: the next row, or the end of list
// play after the last. A song queued behind it is already heard.
void PlaybackController::NextTurn(const Occurrence& occurrence) {
  if (occurrence.channel != playing_) return;
  if (SND_ChannelHasFailed(playing_) != 0) {
    Stopped();
    throw SoundDeviceError();
  }
  if (UseStopAfter()) {
    Stopped();
    return;
  }
  if (playMode_.repeat == Repeat::Song) {
    Turn(+1);  // the row again, or on from it when it no longer plays
    return;
  }
  const std::optional<int> row = StepTarget(+1);
  if (!row) {
    EndListPlay();
    return;
  }
  state_.ListIndex = *row;
  Turn(+1);
}

bool PlaybackController::UseStopAfter() { return std::exchange(stopAfter_, false); }

bool PlaybackController::Again() {
  if (playMode_.repeat != Repeat::Song) return false;
  if (next_ && next_->row < 0 && TakeQueued()) return true;
  const std::string path = state_.SourceFile;
  std::string refusal;
  if (!OpenAndPlay(path, refusal)) return false;
  Took();
  Enter(Held() ? Mode::Paused : Mode::Playing);
  return true;
}

void PlaybackController::Recount(const Occurrence&) {
  if (state_.ListMode) display_.total.maximum = std::uint64_t(host_.RowCount());
}

// A seek in the song that plays or is held. One at or past the end ends the
// song in the layer, whose end comes as SongEnded.
void PlaybackController::SeekSong(const Occurrence& occurrence) {
  if (playing_ == 0 || SND_ChannelIsActive(playing_) == 0) return;
  const int sought = occurrence.toOrder ? SND_MusicSetOrder(playing_, std::uint32_t(occurrence.target))
                                        : SND_ChannelSeek(playing_, occurrence.target);
  if (sought == 0) return;
  sought_ = occurrence.toOrder ? SND_ChannelGetFramesHeard(playing_) : std::min(occurrence.target, LengthFrames());
  ShowPosition(playing_);
}

// ---------------------------------------------------------------- shared steps

// Play's steps on the selected row: open it (stopping what plays) and show
// it; outside list play a row that does not play says so. Errors the row's
// file raises (a broken package) are the command's.
bool PlaybackController::StartSelectedRow() {
  CancelNext();  // it followed the song that this one replaces
  const int row = host_.SelectedRow();
  std::string refusal;
  const bool started = row >= 0 && OpenAndPlay(host_.RowPath(row), refusal);
  if (started) {
    Took();
    host_.ShowSelectedRow();
    Played(row);
    if (Listing())
      Enter(Held() ? Mode::ListPaused : Mode::ListPlaying);
    else
      Enter(Mode::Playing);
  } else if (!Listing()) {
    display_.songName = UnknownFormat;
  }
  return started;
}

// One turn of list play: the row at ListIndex plays, after the song before
// it is stopped (a skip) or has ended. A row that does not play is passed
// over for the next one in the direction of travel (`direction` +1 or -1);
// list play ends when none is left there. The song queued for a row is
// taken when it is still the row's. Only the row that plays is selected, or
// the last one tried when none does.
void PlaybackController::Turn(int direction) {
  if (AnyChannelActive(state_)) StopChannels();  // list play goes on
  const int rows = host_.RowCount();
  int row = state_.ListIndex;
  bool started = false;
  // Each row is tried once at most, also when the order comes round.
  for (int tried = 1; row >= 0 && row < rows; ++tried) {
    started = !PassOver(row) && (Promote(row) || StartListRow(row));
    if (started || tried >= rows) break;
    const std::optional<int> next = Neighbour(row, direction);
    if (!next) break;
    row = *next;
  }
  state_.ListIndex = row;
  host_.SelectRow(row);
  display_.total.position = std::uint64_t(std::int64_t(row) + 1);
  if (!started) {
    Stopped();
    return;
  }
  if (playMode_.shuffle) shuffle_.Arrived(host_.RowKey(row));
  host_.ShowSelectedRow();
  Played(row);
}

std::optional<int> PlaybackController::Neighbour(int row, int direction) {
  if (playMode_.shuffle)
    return direction > 0 ? shuffle_.Next(orderRows_, Wraps()) : shuffle_.Previous(orderRows_);
  const int rows = host_.RowCount();
  const int next = row + direction;
  if (next >= 0 && next < rows) return next;
  if (!Wraps() || rows == 0) return std::nullopt;
  return ((next % rows) + rows) % rows;
}

std::optional<int> PlaybackController::Following(int row) {
  if (playMode_.shuffle) return shuffle_.Next(orderRows_, Wraps());
  if (!Wraps()) return PlayableFrom(row + 1);
  // Round the list, the row itself last: a list of one song repeats it.
  const int rows = host_.RowCount();
  for (int step = 1; step <= rows; ++step) {
    const int next = (((row + step) % rows) + rows) % rows;
    if (!PassOver(next)) return next;
  }
  return std::nullopt;
}

// The row's song, opened and started in list play. One that does not play
// is marked with the reason instead of raising an error: one error box for
// every such row of a long list would bury the user.
bool PlaybackController::StartListRow(int row) {
  CancelNext();  // it followed the song that this one replaces
  std::string refusal;
  try {
    if (OpenAndPlay(host_.RowPath(row), refusal)) {
      Took();
      Enter(Held() ? Mode::ListPaused : Mode::ListPlaying);
      return true;
    }
  } catch (const std::exception& error) {
    refusal = error.what();
  }
  FoundUnplayable(row, refusal);
  return false;
}

// The queued song becomes the one that plays: started by the layer when the
// song before it ended, or now after a skip.
bool PlaybackController::Promote(int row) {
  if (!next_ || next_->row != row || next_->rowPath != host_.RowPath(row)) return false;
  return TakeQueued();
}

bool PlaybackController::TakeQueued() {
  if (!next_) return false;
  const NextSong next = std::move(*next_);
  next_.reset();
  // When the song before it ended, the queued one went on at once; it may
  // even have ended too, before this end was told: its own end comes next.
  if (SND_ChannelIsActive(next.handle) == 0 && SND_ChannelHasEnded(next.handle) == 0 &&
      StartSong(next.handle, next.kind) == 0) {
    FreeSong(next.handle, next.kind);
    return false;
  }
  ReleaseEnded(state_.MusicHandle, SND_MusicFree);
  ReleaseEnded(state_.StreamHandle, SND_StreamFree);
  state_.SourceFile = next.sourceFile;
  state_.PlayFile = next.playFile;
  state_.SongName = next.songName;
  state_.Tags = next.tags;
  (next.kind == SongKind::Module ? state_.MusicHandle : state_.StreamHandle) = next.handle;
  state_.PlayKind = next.kind;
  display_.song = {next.songMaximum, 0};
  if (!state_.ListMode) display_.total = display_.song;
  playing_ = next.handle;
  display_.songName = state_.SongName;
  SND_SetStreamName(state_.SongName.c_str());
  if (Listing())
    Enter(Held() ? Mode::ListPaused : Mode::ListPlaying);
  else
    Enter(Held() ? Mode::Paused : Mode::Playing);
  return true;
}

void PlaybackController::Took() {
  playing_ = CurrentChannel(state_);
  display_.songName = state_.SongName;
  SND_SetStreamName(state_.SongName.c_str());
}

// List play ends; the song that plays or is held goes on by itself.
void PlaybackController::EndListPlay() {
  CancelNext();
  state_.ListIndex = 0;
  if (playing_ != 0 && SND_ChannelIsActive(playing_) != 0) {
    if (Listing()) Enter(Held() ? Mode::Paused : Mode::Playing);
  } else {
    Stopped();
  }
}

// Nothing plays any more: list play has ended, and a held output is let go.
void PlaybackController::Stopped() {
  CancelNext();
  state_.Tags = {};
  playing_ = 0;
  state_.ListIndex = 0;
  ReleaseHeldOutput();
  Enter(Mode::Idle);
}

// A pause with no song left is no pause: the output runs again, silent, so
// that the next song is heard from its first sample.
void PlaybackController::ReleaseHeldOutput() {
  if (!Held()) return;
  SND_Start();
  Enter(Listing() ? Mode::ListPlaying : Mode::Idle);
}

// An error raised in a transition (a broken package) ends the command: list
// play ends; a song that still plays goes on.
void PlaybackController::SettleAfterError() {
  CancelNext();
  state_.ListIndex = 0;
  if (playing_ == 0 && AnyChannelActive(state_))
    playing_ = SND_ChannelIsActive(state_.StreamHandle) != 0 ? state_.StreamHandle : state_.MusicHandle;
  if (playing_ != 0 && SND_ChannelIsActive(playing_) != 0)
    Enter(Held() ? Mode::Paused : Mode::Playing);
  else
    Stopped();
}

// ---------------------------------------------------------------- rows that do not play

// A row whose file was found not to play in this pass is passed over without
// being opened again; it is marked (also a copy of it on another row).
bool PlaybackController::PassOver(int row) {
  const auto found = unplayable_.find(host_.RowPath(row));
  if (found == unplayable_.end()) return false;
  host_.MarkUnplayable(row, found->second);
  return true;
}

void PlaybackController::FoundUnplayable(int row, const std::string& reason) {
  const std::string& shown = reason.empty() ? std::string("it does not play") : reason;
  unplayable_.insert_or_assign(host_.RowPath(row), shown);
  host_.MarkUnplayable(row, shown);
}

// The row plays: its file is back, if it was ever gone.
bool PlaybackController::KnownUnplayable(int row) const {
  return !unplayable_.empty() && unplayable_.contains(host_.RowPath(row));
}

void PlaybackController::Played(int row) {
  unplayable_.erase(host_.RowPath(row));
  host_.ClearMark(row);
}

// ---------------------------------------------------------------- the next song

// The first row from `row` on that is not known not to play; those passed
// over are marked.
std::optional<int> PlaybackController::PlayableFrom(int row) {
  for (const int rows = host_.RowCount(); row >= 0 && row < rows; ++row)
    if (!PassOver(row)) return row;
  return std::nullopt;
}

std::optional<int> PlaybackController::RowWanted() {
  if (!Listing() || playing_ == 0 || stopAfter_) return std::nullopt;
  if (playMode_.repeat == Repeat::Song) {
    const int row = state_.ListIndex;
    if (row < 0 || row >= host_.RowCount() || PassOver(row)) return std::nullopt;
    return row;
  }
  return Following(state_.ListIndex);
}

bool PlaybackController::SongWantedAgain() const {
  return !Listing() && playing_ != 0 && playMode_.repeat == Repeat::Song && !stopAfter_;
}

// In list play the next row's song is queued behind the current one; what
// is queued follows the list as it is now. Rows ahead that do not play are
// marked and passed over, so that the next one that does follows the
// current song without a gap.
void PlaybackController::SettleNext() {
  // A song that has ended, whose end is still to be told, may have been
  // followed by the queued song already: its end settles what comes next.
  if (closed_ || (playing_ != 0 && SND_ChannelIsActive(playing_) == 0)) return;
  if (SongWantedAgain()) {
    const std::string& path = state_.SourceFile;
    if (next_ && (next_->row >= 0 || next_->after != playing_ || next_->rowPath != path)) CancelNext();
    if (next_) return;
    const Refused wanted{-1, path, playing_};
    if (refused_ && *refused_ == wanted) return;
    refused_.reset();
    if (QueueNext(-1, path) != Queued::Yes) refused_ = wanted;
    return;
  }
  std::optional<int> row = RowWanted();
  if (next_ && (!row || next_->row != *row || next_->after != playing_ || next_->rowPath != host_.RowPath(*row)))
    CancelNext();
  if (next_) return;
  while (row) {
    const Refused wanted{*row, host_.RowPath(*row), playing_};
    if (refused_ && *refused_ == wanted) return;
    refused_.reset();
    switch (QueueNext(*row, host_.RowPath(*row))) {
      case Queued::Yes: return;
      case Queued::Later: refused_ = wanted; return;
      case Queued::Unplayable:
        // The song again is the only one wanted; else the one after it.
        row = playMode_.repeat == Repeat::Song ? std::nullopt : Following(*row);
        break;
    }
  }
}

// Opens the row's file (row -1: the song that plays, again) as OpenAndPlay
// would, without stopping anything or touching what the player shows, and
// queues it behind the current song. A row that does not play is marked;
// one that cannot be queued for now stays for its turn.
PlaybackController::Queued PlaybackController::QueueNext(int row, const std::string& path) {
  NextSong next;
  next.row = row;
  next.rowPath = path;
  next.after = playing_;
  next.sourceFile = next.rowPath;
  const auto unplayable = [&](const std::string& reason) {
    if (row >= 0) FoundUnplayable(row, reason);
    return Queued::Unplayable;
  };
  try {
    next.playFile = ExtractPackageModule(next.rowPath, folder_);
  } catch (const std::exception& error) {
    return unplayable(error.what());
  }
  // An extracted module is in the layer's memory once loaded.
  const ExtractedModule extracted(next.sourceFile, next.playFile, folder_);
  OpenOutcome opened = OpenSong(next.sourceFile, next.playFile, false);
  if (!opened.song) {
    if (opened.refusal == OpenRefusal::Unanalysed) return Queued::Later;
    return unplayable(opened.reason);
  }
  next.handle = opened.song->handle;
  next.kind = opened.song->kind;
  next.songMaximum = opened.song->songMaximum;
  next.songName = std::move(opened.song->songName);
  next.tags = std::move(opened.song->tags);
  // Analysing the MP3 may have let the song before it end meanwhile: then
  // it starts at once, and its end is told next.
  if (SND_ChannelPlayAfter(next.handle, playing_) == 0) {
    FreeSong(next.handle, next.kind);
    return Queued::Later;
  }
  next_ = std::move(next);
  return Queued::Yes;
}

// A queued song that is freed is never heard.
void PlaybackController::CancelNext() {
  if (!next_) return;
  FreeSong(next_->handle, next_->kind);
  next_.reset();
}

// ---------------------------------------------------------------- opening

std::string PlaybackController::ResolvePlayable(const std::string& path) {
  state_.SourceFile = path;
  state_.PlayFile = path;  // also when the extraction below throws
  state_.PlayFile = ExtractPackageModule(path, folder_);
  return state_.PlayFile;
}

bool PlaybackController::OpenAndPlay(const std::string& path, std::string& refusal) {
  bool started = false;
  if (AnyChannelActive(state_)) StopChannels();
  // A song that ended by itself still holds its handle; the new song takes
  // its place.
  ReleaseEnded(state_.MusicHandle, SND_MusicFree);
  ReleaseEnded(state_.StreamHandle, SND_StreamFree);
  state_.Tags = {};

  const std::string playFile = ResolvePlayable(path);
  // An extracted file is in the layer's memory (a module) or held open by
  // it (a stream) once loaded, and goes then; one of a kind the player does
  // not know goes at once.
  const ExtractedModule extracted(state_.SourceFile, playFile, folder_);
  OpenOutcome opened = OpenSong(state_.SourceFile, playFile, true);
  if (opened.song) {
    OpenedSong& song = *opened.song;
    (song.kind == SongKind::Module ? state_.MusicHandle : state_.StreamHandle) = song.handle;
    display_.song.maximum = song.songMaximum;
    if (StartSong(song.handle, song.kind) != 0) {
      started = true;
      state_.PlayKind = song.kind;
      state_.Tags = std::move(song.tags);
    } else {
      refusal = *SND_ErrorGetText() != 0 ? SND_ErrorGetText() : "the sound layer did not start it";
    }
    state_.SongName = song.songName;
  } else {
    refusal = opened.reason;
  }
  if (!state_.ListMode) display_.total.maximum = display_.song.maximum;
  return started;
}

void PlaybackController::StopChannels() {
  display_.songName = NoSongName;
  state_.Tags = {};
  display_.total.position = 0;
  display_.song.position = 0;
  if (state_.MusicHandle != 0) {
    if (SND_ChannelStop(state_.MusicHandle) != 0) SND_MusicFree(state_.MusicHandle);
    state_.MusicHandle = 0;
  }
  if (state_.StreamHandle != 0) {
    if (SND_ChannelStop(state_.StreamHandle) != 0) SND_StreamFree(state_.StreamHandle);
    state_.StreamHandle = 0;
  }
  playing_ = 0;
  ReleaseHeldOutput();
}

// ---------------------------------------------------------------- commands

bool PlaybackController::A_PlayUpdate() const { return host_.SelectedRow() >= 0 || state_.Paused; }
void PlaybackController::A_PlayExecute() { Fire({Event::Play}); }

bool PlaybackController::A_PauseUpdate() const { return SongActive(); }
void PlaybackController::A_PauseExecute() { Fire({Event::Pause}); }

bool PlaybackController::A_StopUpdate() const { return SongActive(); }
void PlaybackController::A_StopExecute() { Fire({Event::Stop}); }

// In list play that is shuffled or comes round, every row has neighbours.
bool PlaybackController::A_prevUpdate() const {
  const int row = host_.SelectedRow();
  if (Listing() && !InListOrder()) return host_.RowCount() > 0;
  return host_.RowCount() > 0 && row >= 0 && row - 1 >= 0 && row - 1 < host_.RowCount();
}

bool PlaybackController::A_nextUpdate() const {
  const int row = host_.SelectedRow();
  if (Listing() && !InListOrder()) return host_.RowCount() > 0;
  return host_.RowCount() > 0 && row >= 0 && row + 1 < host_.RowCount();
}

void PlaybackController::A_prevExecute() { Fire({Event::Skip, -1}); }
void PlaybackController::A_nextExecute() { Fire({Event::Skip, +1}); }

bool PlaybackController::A_PlayListUpdate() const { return host_.RowCount() >= 1; }
void PlaybackController::A_PlayListExecute() { Fire({Event::PlayList}); }

bool PlaybackController::A_PlayFromHereUpdate() const { return host_.SelectedRow() >= 0; }
void PlaybackController::A_PlayFromHereExecute() { Fire({Event::PlayFrom}); }

void PlaybackController::SetPlayMode(const PlayMode& mode) {
  if (mode == playMode_) return;
  const bool reshuffled = mode.shuffle != playMode_.shuffle;
  playMode_ = mode;
  if (reshuffled) {
    // A new order from the song that plays.
    shuffle_.Clear();
    const int row = state_.ListIndex;
    if (mode.shuffle && Listing() && playing_ != 0 && row >= 0 && row < host_.RowCount())
      shuffle_.Arrived(host_.RowKey(row));
  }
  refused_.reset();
  Fire({Event::RowsChanged});
}

void PlaybackController::SetStopAfterCurrent(bool stop) {
  if (stop == stopAfter_) return;
  stopAfter_ = stop;
  refused_.reset();
  Fire({Event::RowsChanged});
}

bool PlaybackController::RestoreHeld(int row, std::uint64_t frame, bool listPlay) {
  if (mode_ != Mode::Idle) return false;
  Fire({Event::Restore, row, 0, frame, listPlay});
  return mode_ != Mode::Idle;
}

void PlaybackController::A_OpenPlayExecute() {
  const std::vector<std::string> chosen = host_.ChooseFilesToPlay();
  if (chosen.empty()) return;
  host_.Execute(PlayerCommand::ClearList);
  host_.AddFiles(chosen);
  if (host_.RowCount() > 1) {
    if (A_PlayListUpdate()) A_PlayListExecute();
  } else if (host_.RowCount() == 1) {
    Fire({Event::PlayOne});
  }
}

bool PlaybackController::CanSeek() const {
  return !closed_ && playing_ != 0 && SND_ChannelIsActive(playing_) != 0;
}

void PlaybackController::SeekTo(std::uint64_t frame) { Fire({Event::Seek, 0, 0, frame}); }

void PlaybackController::SeekToFraction(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (playing_ != 0 && playing_ == state_.MusicHandle) {
    // The bar counts orders: the point is in the order it shows there.
    const std::uint64_t orders = display_.song.maximum;
    if (orders == 0) return;
    const auto order = std::min<std::uint64_t>(std::uint64_t(fraction * double(orders)), orders - 1);
    Fire({Event::Seek, 0, 0, order, true});
    return;
  }
  Fire({Event::Seek, 0, 0, std::uint64_t(std::llround(fraction * double(LengthFrames())))});
}

std::uint64_t PlaybackController::PositionFrames() const {
  return playing_ != 0 ? SND_ChannelGetFramesHeard(playing_) : 0;
}

std::uint64_t PlaybackController::LengthFrames() const {
  if (playing_ == 0) return 0;
  if (playing_ == state_.StreamHandle) return SND_StreamGetLength(playing_) / 4;
  if (playing_ == state_.MusicHandle) return (SND_MusicGetDuration(playing_) * 44100 + 500000) / 1000000;
  return 0;
}

void PlaybackController::SongEnded(SND_HANDLE channel) { Fire({Event::SongEnded, 0, channel}); }

void PlaybackController::ListChange() { Fire({Event::RowsChanged}); }

void PlaybackController::ListDblClick() { host_.Execute(PlayerCommand::PlayFromHere); }

// ---------------------------------------------------------------- play timer

bool PlaybackController::PlayTimerNeeded() const { return !state_.Paused && AnyChannelActive(state_); }

void PlaybackController::PlayTimerTick() {
  if (state_.Paused) return;  // bars and meters keep their values
  const SND_HANDLE channel = CurrentChannel(state_);
  if (!AnyChannelActive(state_)) {
    display_.left = display_.right = 0;
    // A song that played to its end shows where it ended (a stream's bar
    // full), not where the tick before its end saw it.
    if (channel != 0 && SND_ChannelHasEnded(channel) != 0) ShowPosition(channel);
    return;
  }
  if (channel == 0) return;
  ShowPosition(channel);
  display_.left = SND_ChannelGetLevel(channel) & 0xFFFF;
  display_.right = SND_ChannelGetLevel(channel) >> 16;
}

void PlaybackController::ShowPosition(SND_HANDLE channel) {
  if (state_.PlayKind == SongKind::Module) {
    // The order being heard, counted from 1: the bar runs from the first
    // order to the last once.
    const std::uint64_t order = (SND_ChannelGetPosition(channel) & 0xFFFF) + 1;
    display_.song.position = std::min(order, display_.song.maximum);
  } else {
    display_.song.position = SND_ChannelGetPosition(channel);
  }
  if (!state_.ListMode) display_.total.position = display_.song.position;
}

// ---------------------------------------------------------------- closing

void PlaybackController::FormCloseQuery() {
  if (A_StopUpdate()) A_StopExecute();
}

void PlaybackController::FormClose() {
  // Also a paused list play, or one whose song waits in a dialog.
  EndListPlay();
  closed_ = true;
  folder_.Remove();
}

void PlaybackController::ReleaseSound() {
  CancelNext();
  SND_StreamFree(state_.StreamHandle);
  SND_MusicFree(state_.MusicHandle);
  state_.StreamHandle = 0;
  state_.MusicHandle = 0;
  playing_ = 0;
  Enter(Mode::Idle);
}

}  // namespace playback
