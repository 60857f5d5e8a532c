// The player in the main window: the play commands bound to their actions,
// the audio layer's end-of-song events brought to the GUI thread, the play
// timer, the song display drawn into the window's label and bars, and
// seeking: a click on the song bar, or a drag along it, moves the song
// there when the button is let go. The song bar carries the time heard and
// the song's length, the total bar in list play the row and the rows; the
// name's label tells of a change of the volume for a moment.
//
// Idle is idle: the play timer runs only while a song plays unpaused and
// the window is on screen (not hidden in the tray, not minimised), and the
// update rules run when something they read changes. Each tick paints the
// window once, whatever changed.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PlaybackController.h"
#include "SongFacts.h"
#include "Sndlib.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace playlist {
class PlayListCommands;
class PlayListView;
}  // namespace playlist

namespace app {

class ActionList;

class PlayerControl : public QObject, private playback::PlayerHost {
  Q_OBJECT
 public:
  struct Widgets {
    QLabel* songName = nullptr;
    QProgressBar* total = nullptr;
    QProgressBar* song = nullptr;
    QProgressBar* left = nullptr;
    QProgressBar* right = nullptr;
  };
  using FileChooser = std::function<std::vector<std::string>()>;

  static constexpr int PlayTimerInterval = 100;  // ms
  static constexpr int VolumeNoticeMs = 1500;

  // Binds the play commands and update rules to `actions`.
  PlayerControl(ActionList& actions, playlist::PlayListView& list, playlist::PlayListCommands& commands,
                FileChooser chooseFiles, Widgets widgets, QObject* parent = nullptr);
  ~PlayerControl() override;

  const PlaybackState& State() const { return controller_.State(); }
  // The row of the song that plays or is held, found when it started (see
  // RowStarted); 0 for none, or when that row is gone. A row hidden by the
  // filter is still the row.
  playlist::RowId RowPlaying() const;
  const playback::PlaybackController& Controller() const { return controller_; }
  playback::PlaybackController& Controller() { return controller_; }
  bool PlayTimerActive() const;
  // The window came on screen or went away from it. Back on screen, the
  // display is brought up to date at once.
  void SetWindowShown(bool shown);

  // The length of the whole list in milliseconds, written on the total bar
  // in list play; -1 while it is not known.
  void SetListLength(std::int64_t ms);
  // "Volume 90 %" in place of the song's name for a moment.
  void ShowVolume(double level);
  // The song that plays or is held and its time, on two lines; empty when
  // none does.
  QString SongHint() const;

  // The window's closing steps (see PlaybackController).
  void FormCloseQuery();
  void FormClose();
  void ReleaseSound();

  // Playing while a song plays, Paused while one is held by Pause, else
  // Stopped.
  using Status = playback::PlaybackController::Status;
  Status CurrentStatus() const { return controller_.CurrentStatus(); }

  // Seeking in the song that plays or is held; each tells `sought` when it
  // moved the song. SeekBy: seconds forward (negative: back), from the
  // song's start at the least.
  static constexpr int SeekStepSeconds = 5;
  void SeekTo(std::uint64_t frame);
  void SeekBy(int seconds);

  // A song of an earlier session held at `frame` (PlaybackController's
  // RestoreHeld), shown paused; false, and nothing said, when it does not
  // open.
  bool RestoreHeld(int row, std::uint64_t frame, bool listPlay);

  // The play mode, and stop after the song that plays (once); each change
  // is told by playModeChanged.
  const playback::PlayMode& PlayMode() const { return controller_.CurrentPlayMode(); }
  void SetPlayMode(const playback::PlayMode& mode);
  bool StopAfterCurrent() const { return controller_.StopAfterCurrent(); }
  void SetStopAfterCurrent(bool stop);

 signals:
  // The playback state changed: a song started or ended, pause, resume,
  // stop, list play moved on or ended, the song name changed. Not emitted
  // for the play timer's ticks.
  void playbackChanged();
  // The song that plays or is held was moved to `frame`.
  void sought(std::uint64_t frame);
  // The play mode or stop after the song changed (also when the song's end
  // used up the stop).
  void playModeChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // PlayerHost
  int RowCount() const override;
  int SelectedRow() const override;
  std::string RowPath(int row) const override;
  std::uint64_t RowKey(int row) const override;
  int RowOfKey(std::uint64_t key) const override;
  void SelectRow(int row) override;
  void ShowSelectedRow() override;
  bool Execute(playback::PlayerCommand command) override;
  std::vector<std::string> ChooseFilesToPlay() override;
  void AddFiles(const std::vector<std::string>& names) override;
  void MarkUnplayable(int row, const std::string& reason) override;
  void ClearMark(int row) override;

  static void SongEnded(SND_HANDLE channel, void* user);
  static void OutputLost(void* user);
  static void WhileReading(void* user);
  // On the GUI thread: the layer told of the song's end.
  void TellSongEnded(SND_HANDLE channel);
  void TellOutputLost();
  void Tick();
  // Runs a seek of the controller's as a command runs, draws, and tells it.
  void Seek(const std::function<void()>& seek);
  // Draws the display, runs or stops the play timer and tells listeners when
  // the state changed.
  void Sync();
  // The display into the label and bars, what changed since it was drawn.
  void Draw();
  void DrawName();
  // The song bar's text: the time heard and the length; empty when no song
  // plays.
  QString SongTime() const;
  QString ListPlace() const;

  struct Snapshot {
    Status status = Status::Stopped;
    bool listPlay = false;
    SND_HANDLE channel = 0;
    std::string songName;
    std::string sourceFile;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() const;
  // The row of a song that has just started: the one list play is at, or
  // the selected one, when it names the file that plays; else the first
  // shown row that does; 0 for none.
  playlist::RowId RowStarted() const;

  ActionList& actions_;
  playlist::PlayListView& list_;
  playlist::PlayListCommands& commands_;
  FileChooser chooseFiles_;
  Widgets widgets_;
  playback::PlaybackController controller_;
  QTimer* playTimer_ = nullptr;
  playback::PlayerDisplay shown_;
  bool drawn_ = false;
  bool windowShown_ = false;
  // While the display is drawn, the window's paints wait (see Sync()).
  bool batchingPaint_ = false;
  bool paintWaiting_ = false;
  bool dragging_ = false;  // the song bar shows where the mouse is
  std::int64_t listLengthMs_ = -1;
  QString volumeText_;  // shown in place of the name while the timer runs
  QTimer* volumeNoticeTimer_ = nullptr;
  Snapshot last_;
  playlist::RowId playingRow_ = 0;
  bool stopAfterShown_ = false;  // as last told by playModeChanged
};

}  // namespace app
