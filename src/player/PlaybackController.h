// The player's play commands: one song at a time through the audio layer,
// taken from the play list's selected row; list play in order; pause, stop,
// previous and next; and the song display (name, progress bars, meters).
//
// A state machine: what plays is one value, Mode, and every command and
// every event of the audio layer is one transition, looked up in a table by
// the mode and the event (PlaybackController.cpp). A transition runs to its
// end before anything else happens: nothing in it waits, dispatches events
// or runs another command through the window.
//
// List play follows the play mode: the rows in the list's order or
// shuffled (ShuffleOrder), the list coming round again after its last row,
// or the song again and again; and it can be asked to stop once the song
// that plays has ended. Outside list play the mode's repeat of the song
// holds too.
//
// List play passes over a row that does not play (missing, unreadable, of
// no format the player knows, damaged): the row is marked in the list with
// the reason, and the next row in the direction of travel plays instead. A
// row found so is not opened again in the same pass of list play.
//
// In list play the song after the current one is opened as soon as the
// current one starts, and queued behind it in the audio layer, so that the
// layer goes on with its first sample in the very block where the current
// song ends. The bookkeeping (the row selected, the total bar, the name)
// follows when the layer tells of the end. Whatever changes the song that
// comes next (a skip, Stop, Play, a row deleted or moved) cancels the queued
// song, and the right one is queued again after the transition.
//
// Everything runs on the GUI thread. Qt-free: the window is reached through
// PlayerHost.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "ExtractFolder.h"
#include "PlayMode.h"
#include "PlaybackState.h"
#include "ShuffleOrder.h"
#include "SongOpener.h"

namespace playback {

// The window's commands that the controller runs through their normal
// execute path (update rule first; nothing happens when it is disabled).
enum class PlayerCommand { Play, ClearList, PlayFromHere };

// What the controller needs of the window.
class PlayerHost {
 public:
  virtual ~PlayerHost() = default;

  virtual int RowCount() const = 0;
  // -1 when no row is selected.
  virtual int SelectedRow() const = 0;
  // The row's full path as the list holds it: Folder + "/" + EntryName.
  virtual std::string RowPath(int row) const = 0;
  // A key of the row's own, kept through moves and sorts and never given to
  // another row; the row that has one (-1: none).
  virtual std::uint64_t RowKey(int row) const = 0;
  virtual int RowOfKey(std::uint64_t key) const = 0;
  // Selects `row` alone; no row is selected when there is none at `row`.
  virtual void SelectRow(int row) = 0;
  // Scrolls the list so that the selected row is fully visible.
  virtual void ShowSelectedRow() = 0;

  // Runs the command as its action does: update rule, then the command when
  // enabled (errors it raises are shown and swallowed). True when it ran.
  virtual bool Execute(PlayerCommand command) = 0;

  // Open & play: the files chosen in the open dialog (empty: cancelled), and
  // adding them to the list as Add does.
  virtual std::vector<std::string> ChooseFilesToPlay() = 0;
  virtual void AddFiles(const std::vector<std::string>& names) = 0;

  // A row that list play passed over shows that it does not play, and why
  // (the words of the layer's error, say). Its mark goes when the row plays.
  // Neither is a change of the list: the marks are no part of it.
  virtual void MarkUnplayable(int row, const std::string& reason) = 0;
  virtual void ClearMark(int row) = 0;
};

// The sound device could not be opened again (it went away during a
// standby): the song that played has ended. Raised after the controller has
// settled, for the window to show.
class SoundDeviceError : public std::runtime_error {
 public:
  SoundDeviceError() : std::runtime_error("Can't initialize digital sound system") {}
};

// A progress bar's range and position. The position is shown clamped to the
// range.
struct Bar {
  std::uint64_t maximum = 100;
  std::uint64_t position = 0;
  bool operator==(const Bar&) const = default;
};

// What the window shows of the playback.
struct PlayerDisplay {
  std::string songName = " - no song -";
  // What is to be said of the sound itself, shown with the name; empty
  // while all is well.
  std::string notice;
  Bar total, song;
  std::uint32_t left = 0, right = 0;  // meters, 0..135 shown
  bool operator==(const PlayerDisplay&) const = default;
};

class PlaybackController {
 public:
  // What plays. Paused: the output is held with a song in it (a pause with
  // no song left is no pause). The List modes are list play.
  enum class Mode : std::uint8_t { Idle, Playing, Paused, ListPlaying, ListPaused };
  static constexpr int ModeCount = 5;
  // Every command and event, each one transition from every mode. Skip is
  // Previous or Next; PlayOne is the end of Open & play with one row;
  // SongEnded comes from the audio layer; RowsChanged from the list (or the
  // play mode: what comes next changed); Seek moves within the song that
  // plays or is held; PlayFrom starts list play at the selected row;
  // Restore holds a song of an earlier session.
  enum class Event : std::uint8_t {
    Play, Pause, Stop, Skip, PlayList, PlayOne, SongEnded, RowsChanged, Seek, PlayFrom, Restore
  };
  static constexpr int EventCount = 11;

  // What the desktop's media controls report.
  enum class Status { Stopped, Playing, Paused };

  // The window's create steps: the private folder for extracted modules and
  // the start values. The audio layer is started by the window afterwards.
  explicit PlaybackController(PlayerHost& host);
  ~PlaybackController();
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;

  const PlaybackState& State() const { return state_; }
  const PlayerDisplay& Display() const { return display_; }
  const ExtractFolder& Folder() const { return folder_; }
  Mode CurrentMode() const { return mode_; }
  Status CurrentStatus() const;
  bool ListPlayRunning() const { return state_.ListMode; }
  // The handle of the song that plays or is held, whose end is awaited; 0
  // when none.
  SND_HANDLE PlayingChannel() const { return playing_; }
  // The handle of the song queued behind it in list play; 0 when none.
  SND_HANDLE QueuedChannel() const { return next_ ? next_->handle : 0; }

  // The commands and their update rules.
  void A_PlayExecute();
  bool A_PlayUpdate() const;
  void A_PauseExecute();
  bool A_PauseUpdate() const;
  void A_StopExecute();
  bool A_StopUpdate() const;
  void A_prevExecute();
  bool A_prevUpdate() const;
  void A_nextExecute();
  bool A_nextUpdate() const;
  void A_PlayListExecute();
  bool A_PlayListUpdate() const;
  void A_OpenPlayExecute();
  // Play from here: list play from the selected row on, as Play list goes
  // through the list (a double-click on a row, Enter on it).
  void A_PlayFromHereExecute();
  bool A_PlayFromHereUpdate() const;

  // The play mode; a change holds from the song that comes next (the one
  // queued follows it at once).
  const PlayMode& CurrentPlayMode() const { return playMode_; }
  void SetPlayMode(const PlayMode& mode);
  // Stop after the song that plays: once, when it ends by itself.
  bool StopAfterCurrent() const { return stopAfter_; }
  void SetStopAfterCurrent(bool stop);
  // The shuffled order's random picks (a test makes them known).
  void SetShuffleChooser(ShuffleOrder::Chooser chooser) { shuffle_.SetChooser(std::move(chooser)); }

  // A session kept from an earlier run: the row's song opened and held at
  // `frame` (Paused, or ListPaused at that row with `listPlay`), unheard
  // until Play. From Idle only; false (and still Idle) when the row's song
  // does not open.
  bool RestoreHeld(int row, std::uint64_t frame, bool listPlay);

  // Seeking in the song that plays or is held (paused stays paused; list
  // play goes on; at or past the end the song ends as if it had played
  // out). CanSeek: there is such a song. SeekTo: to a frame of the output
  // format (44100 a second) from its start. SeekToFraction: to a point of
  // the song bar, 0 its start and 1 its end (a module to the start of the
  // order there, a stream to its frame). Both show the new position at
  // once.
  bool CanSeek() const;
  void SeekTo(std::uint64_t frame);
  void SeekToFraction(double fraction);
  // The frame heard of that song, and its length in frames; 0 without one.
  std::uint64_t PositionFrames() const;
  // Where the last seek went: its frame (for a module's order, the frame
  // heard when it was asked for).
  std::uint64_t SoughtFrame() const { return sought_; }
  std::uint64_t LengthFrames() const;

  // The audio layer told that `channel` played to its end or failed. Ends
  // that are not the current song's are ignored.
  void SongEnded(SND_HANDLE channel);
  // The audio layer told that its sound server went away: what plays is
  // held where it was heard (Paused, list play kept), and the display says
  // so until a server answers again; Play tries one.
  void OutputLost();
  // A row of the list changed (text, picture, selection, rows added or
  // removed): during list play the total bar counts the rows, and the song
  // queued next follows what is now the next row.
  void ListChange();
  // A row was double-clicked: list play from there.
  void ListDblClick();

  // Stops what plays, resolves, opens and starts one file; true when a song
  // started, else `refusal` says why in words for the user. Throws
  // PackageError.
  bool OpenAndPlay(const std::string& path, std::string& refusal);
  // Records `path` and gives the file to open for it: the path itself, or
  // the module extracted from a game music package into the private folder.
  // Throws PackageError.
  std::string ResolvePlayable(const std::string& path);
  // Stops and releases the channels, resets the song display and lets a
  // held output go.
  void StopChannels();

  // One tick of the play timer: song bar, total bar outside list play, meters.
  void PlayTimerTick();
  // True when the play timer has something to draw: a song plays and the
  // output is not paused. Once it is false, a last tick has put the meters
  // to 0 and further ticks change nothing until a song starts.
  bool PlayTimerNeeded() const;

  // The window's close steps. CloseQuery: after the close was allowed (runs
  // Stop). Close: before the window's SND_Stop (ends list play, deletes an
  // extracted module still named PlayFile). ReleaseSound: between the
  // window's SND_Stop and SND_Free (frees both handles).
  void FormCloseQuery();
  void FormClose();
  void ReleaseSound();

 private:
  struct Occurrence {
    Event event;
    int step = 0;           // Skip: -1 previous, +1 next; Restore: the row
    SND_HANDLE channel = 0;  // SongEnded
    std::uint64_t target = 0;  // Seek: a frame, or an order when toOrder
    bool toOrder = false;  // Restore: in list play
  };
  using Transition = void (PlaybackController::*)(const Occurrence&);
  static const Transition Transitions[ModeCount][EventCount];

  // The song opened ahead in list play and queued behind the current one.
  struct NextSong {
    int row = -1;
    std::string rowPath;  // the row's path when it was opened
    SND_HANDLE after = 0;  // the song it follows
    std::string sourceFile, playFile, songName;
    SongTags tags;
    SongKind kind = SongKind::None;
    SND_HANDLE handle = 0;
    std::uint64_t songMaximum = 0;
  };
  // A row that could not be queued behind a song for now (the song ended
  // meanwhile; an MP3 needs its prompt): not tried again for it; its turn
  // opens it.
  struct Refused {
    int row = -1;
    std::string rowPath;
    SND_HANDLE after = 0;
    bool operator==(const Refused&) const = default;
  };

  // Runs the occurrence's transition, then those of whatever came in
  // meanwhile, each followed by settling the song queued next. Errors are
  // raised once all have run.
  void Fire(const Occurrence& occurrence);
  void Run(const Occurrence& occurrence);
  // Ends the song that plays when the layer has ended it, as often as it
  // takes.
  void CatchUp();
  // The transition for the occurrence from the current mode.
  void Dispatch(const Occurrence& occurrence);
  void Enter(Mode mode);
  bool Listing() const { return mode_ == Mode::ListPlaying || mode_ == Mode::ListPaused; }
  bool Held() const { return mode_ == Mode::Paused || mode_ == Mode::ListPaused; }
  bool SongActive() const;

  // The transitions.
  void Ignore(const Occurrence&);
  void PlaySelected(const Occurrence&);
  void Resume(const Occurrence&);
  void Hold(const Occurrence&);
  void Halt(const Occurrence&);
  void StepSelection(const Occurrence&);
  void StepList(const Occurrence&);
  void StartList(const Occurrence&);
  void PlayOnly(const Occurrence&);
  void FinishSong(const Occurrence&);
  void NextTurn(const Occurrence&);
  void Recount(const Occurrence&);
  void SeekSong(const Occurrence&);
  void StartHere(const Occurrence&);
  void RestoreSession(const Occurrence&);

  // Steps the transitions share.
  bool StartSelectedRow();
  void Turn(int direction);
  // The rows list play goes to from `row`: the next or previous one in the
  // play order, whatever it is (a row that does not play included, unless
  // shuffled); none past the end. Following: the next row that is not
  // known not to play, for the song queued next.
  std::optional<int> Neighbour(int row, int direction);
  std::optional<int> Following(int row);
  bool Wraps() const { return playMode_.repeat == Repeat::List; }
  // The list's own order, once through: no shuffle, no coming round.
  bool InListOrder() const { return !playMode_.shuffle && !Wraps(); }
  // Where list play goes from its row on Previous, Next or a song's end:
  // in the list's own order the index after it (Turn passes over what is
  // not there), none at the end of the list; else the play order's
  // neighbour.
  std::optional<int> StepTarget(int step);
  // List play begins at `row` (in a new pass).
  void BeginList(int row);
  // The song that plays ended by itself outside list play: it comes again
  // when the mode repeats it.
  bool Again();
  // Stop after the song: true once, when it was asked for.
  bool UseStopAfter();
  // The song OpenAndPlay just started is the one that plays and is shown.
  void Took();
  bool Promote(int row);
  bool StartListRow(int row);
  void EndListPlay();
  void Stopped();
  void ReleaseHeldOutput();
  void SettleAfterError();
  void ShowPosition(SND_HANDLE channel);

  // Rows that do not play, found in this pass of list play.
  bool PassOver(int row);
  bool KnownUnplayable(int row) const;
  void FoundUnplayable(int row, const std::string& reason);
  void Played(int row);

  // The song queued next.
  enum class Queued { Yes, Unplayable, Later };
  std::optional<int> PlayableFrom(int row);
  std::optional<int> RowWanted();
  // Outside list play, the song that plays queued again behind itself when
  // the mode repeats it.
  bool SongWantedAgain() const;
  void SettleNext();
  Queued QueueNext(int row, const std::string& path);
  bool TakeQueued();
  void CancelNext();

  // The list as the shuffled order sees it.
  class OrderRows final : public ShuffleOrder::Rows {
   public:
    explicit OrderRows(const PlaybackController& c) : c_(c) {}
    int Count() const override { return c_.host_.RowCount(); }
    ShuffleOrder::Key KeyAt(int row) const override { return c_.host_.RowKey(row); }
    int RowOf(ShuffleOrder::Key key) const override { return c_.host_.RowOfKey(key); }
    bool PassedOver(int row) const override { return c_.KnownUnplayable(row); }

   private:
    const PlaybackController& c_;
  };

  PlayerHost& host_;
  PlayMode playMode_;
  bool stopAfter_ = false;
  ShuffleOrder shuffle_;
  OrderRows orderRows_{*this};
  ExtractFolder folder_;
  PlaybackState state_;
  PlayerDisplay display_;
  Mode mode_ = Mode::Idle;
  SND_HANDLE playing_ = 0;
  std::optional<NextSong> next_;
  std::optional<Refused> refused_;
  // The paths found not to play in this pass of list play, and why; gone
  // when list play ends or starts again.
  std::unordered_map<std::string, std::string> unplayable_;
  std::vector<Occurrence> deferred_;
  bool firing_ = false;
  std::uint64_t sought_ = 0;
  bool closed_ = false;
};

}  // namespace playback
