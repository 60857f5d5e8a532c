// The player's play commands: one song at a time through the audio layer,
// taken from the play list's selected row; list play in order; pause, stop,
// previous and next; and the song display (name, progress bars, meters).
//
// List play is a state machine, not a loop: after a turn has started its
// song it waits for an event (the song's end, a skip, Stop, a resume, the
// window closing) and Continue() takes the next step. Continue() may be
// called any time; it does something only when list play's wait is over.
//
// Everything runs on the GUI thread. Qt-free: the window is reached through
// PlayerHost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExtractFolder.h"
#include "PlaybackState.h"

namespace playback {

// The window's commands that the controller runs through their normal
// execute path (update rule first; nothing happens when it is disabled).
enum class PlayerCommand { Play, Pause, Stop, Prev, Next, PlayList, OpenPlay, ClearList };

// What the controller needs of the window.
class PlayerHost {
 public:
  virtual ~PlayerHost() = default;

  virtual int RowCount() const = 0;
  // -1 when no row is selected.
  virtual int SelectedRow() const = 0;
  // The row's full path as the list holds it: Folder + "/" + EntryName.
  virtual std::string RowPath(int row) const = 0;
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
  Bar total, song;
  std::uint32_t left = 0, right = 0;  // meters, 0..135 shown
  bool operator==(const PlayerDisplay&) const = default;
};

inline constexpr const char* NoSongName = "- this song has no name -";
inline constexpr const char* UnknownFormat = "- unknown file format -";

class PlaybackController {
 public:
  // The window's create steps: the private folder for extracted modules and
  // the start values. The audio layer is started by the window afterwards.
  explicit PlaybackController(PlayerHost& host);
  ~PlaybackController();
  PlaybackController(const PlaybackController&) = delete;
  PlaybackController& operator=(const PlaybackController&) = delete;

  const PlaybackState& State() const { return state_; }
  const PlayerDisplay& Display() const { return display_; }
  const ExtractFolder& Folder() const { return folder_; }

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

  // Stops what plays, resolves, opens and starts one file; true when a song
  // started.
  bool OpenAndPlay(const std::string& path);
  // Records `path` and gives the file to open for it: the path itself, or
  // the module extracted from a game music package into the private folder.
  // Throws PackageError.
  std::string ResolvePlayable(const std::string& path);
  // Stops and releases the channels and resets the song display.
  void StopChannels();

  // A row of the list changed (text, picture, selection, rows added or
  // removed): during list play the total bar counts the rows.
  void ListChange();
  // A row was double-clicked.
  void ListDblClick();

  // Takes list play's next step when its wait is over.
  void Continue();
  // True from the start of list play until it has ended (also while its wait
  // goes on after Stop cleared ListMode with the output paused).
  bool ListPlayRunning() const { return listPlay_ != ListPlay::Off; }

  // One tick of the play timer: song bar, total bar outside list play, meters.
  void PlayTimerTick();
  // True when the play timer has something to draw: a channel is active and
  // the output is not paused. Once it is false, a last tick has put the
  // meters to 0 and further ticks change nothing until a song starts.
  bool PlayTimerNeeded() const;

  // The window's close steps. CloseQuery: after the close was allowed (runs
  // Stop). Close: before the window's SND_Stop (ends list play, deletes an
  // extracted module still named PlayFile). ReleaseSound: between the
  // window's SND_Stop and SND_Free (frees both handles).
  void FormCloseQuery();
  void FormClose();
  void ReleaseSound();

 private:
  enum class ListPlay { Off, Waiting, Turning };
  enum class PlayOutcome { None, Resumed, Started, Failed };

  void ListPlayTurn();
  bool ListPlayWaitOver() const;
  void EndListPlay();
  void Skip(int step);
  void ShowPosition(SND_HANDLE channel);

  PlayerHost& host_;
  ExtractFolder folder_;
  PlaybackState state_;
  PlayerDisplay display_;
  ListPlay listPlay_ = ListPlay::Off;
  PlayOutcome lastPlay_ = PlayOutcome::None;
  bool closed_ = false;
};

}  // namespace playback
