// The main window: the play list, the song display, the buttons and menus of
// the action list, the tray icon, and the start-up and closing steps.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ActionList.h"
#include "FormStorage.h"
#include "PlayListCommands.h"
#include "PlayListView.h"
#include "PlaybackState.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;

namespace app {

class DarkButton;
class EntryActions;
class ErrorBoxes;
class FileDialogMemory;
class ListFacts;
class PlayerControl;
class PlayModeMenu;
class SessionKeeper;
class VolumeControl;
class TMusicOptionsForm;
class UserDialogs;
class WindowTray;

// How a control of the main window follows the room that the window has
// beyond its smallest size. The list takes all of it; every other control
// lies below the list and moves down with the list's bottom edge, and each
// of its side edges moves right by none, half or all of the added width
// (counted in halves).
struct Follow {
  int left, right;
};

// The application's title: task bar, tray hint and the error box's caption.
inline const QString ApplicationTitle = QStringLiteral("Korvalen // music player");

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int ClientWidth = 516;
  static constexpr int ClientHeight = 300;

  // Opens the sound output; non-zero when it works.
  using SoundOpener = std::function<int()>;
  // The default sound device.
  static int OpenSoundDevice();

  // Makes the list's columns; the first showing starts the audio layer
  // through `openSound` (telling the user when it cannot), once the window
  // is on screen. `commandLine` are the names to add
  // when first shown.
  TMainForm(UserDialogs& dialogs, std::vector<std::string> commandLine, SoundOpener openSound = OpenSoundDevice,
            QWidget* parent = nullptr);
  ~TMainForm() override;

  // The notice dialog, created after this window; or made by `make` the
  // first time it is needed (most starts do not show it).
  void SetMusicOptionsForm(TMusicOptionsForm* form) { musicOptionsForm_ = form; }
  using NoticeMaker = std::function<TMusicOptionsForm*()>;
  void SetMusicOptionsMaker(NoticeMaker make) { makeNotice_ = std::move(make); }
  // Shows the tag editor modally on the file `path` (the third window).
  using TagEditor = std::function<void(const std::string& path)>;
  void SetTagEditor(TagEditor editor);

  // Brings the window back (from the tray too) and to the front.
  void BringToFront();
  // What minimising does where there is a tray: the window and any modal
  // dialog open over it go away until Restore.
  void HideToTray();

  ActionList& Actions() { return *actions_; }
  playlist::PlayListView& List() { return *list_; }
  playlist::PlayListCommands& Commands() { return *commands_; }
  PlayerControl& Player() { return *player_; }
  VolumeControl& Volume() { return *volume_; }
  SessionKeeper& Session() { return *session_; }
  const PlaybackState& Playback() const;
  QMenu& ManageMenu() { return *manageMenu_; }
  QMenu& ListMenu() { return *listMenu_; }
  QMenu& TrayMenu() { return *trayMenu_; }
  // "Notify when a song starts": checked, a desktop notification tells each
  // song that starts (SongNotifier.h). Kept in the settings; off at first.
  QAction& NotifyAction() { return *notifyAction_; }
  // True once the first showing's steps (sound output, notice, command-line
  // names) ran.
  bool IsStarted() const { return started_; }
  // True once the closing steps ran.
  bool IsClosed() const { return closed_; }

  void setVisible(bool visible) override;

 signals:
  // The closing steps have run: playback is over and the sound released.
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The list takes the room beyond the smallest size; the other controls
  // keep their places next to it.
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // The mouse wheel over the level meters sets the volume.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void StartSound();
  void FormClose();
  void BuildControls();
  void BuildMenus();
  void BindActions();
  void BindPlayerKeys();
  void BuildVolumeMenu();
  // The play mode's menu in the Manage list menu and in the tray menu.
  void AddToTrayMenu(QAction* item);
  void BuildPlayModeMenus();
  // The play mode the player was left in, and kept from now on.
  void KeepPlayMode();
  void RestoreStorage();
  void SaveStorage();
  void PlayClick();
  void PauseOrResume();
  // Keeps `control`'s place in the smallest window, and how it follows a
  // larger one.
  void Place(QWidget* control, Follow follow);
  // How much larger than the smallest the window is.
  QSize Extra() const;
  // Keeps the frame while the window is normal: a maximised window is
  // stored with it.
  void NoteNormalFrame();
  void A_OptionsExecute();
  void ShowError(const QString& text);
  // The notice dialog, made now if it was not yet; nullptr when there is none.
  TMusicOptionsForm* Notice();
  // Tells the player whether the window is on screen.
  void TellShown();

  UserDialogs& dialogs_;
  std::vector<std::string> commandLine_;
  FormStorage storage_{QStringLiteral("Options")};
  std::unique_ptr<FileDialogMemory> fileDialogs_;
  std::unique_ptr<ErrorBoxes> errorBoxes_;
  ActionList* actions_ = nullptr;
  playlist::PlayListView* list_ = nullptr;
  std::unique_ptr<playlist::PlayListCommands> commands_;
  SoundOpener openSound_;
  PlayerControl* player_ = nullptr;
  VolumeControl* volume_ = nullptr;
  PlayModeMenu* playModes_ = nullptr;
  SessionKeeper* session_ = nullptr;
  std::unique_ptr<EntryActions> entryActions_;
  std::unique_ptr<ListFacts> listFacts_;
  SND_HANDLE lookedAtChannel_ = 0;  // the song whose row was last looked at again
  TMusicOptionsForm* musicOptionsForm_ = nullptr;
  NoticeMaker makeNotice_;

  QLabel* songNameLabel_ = nullptr;
  QProgressBar* totalProgress_ = nullptr;
  QProgressBar* songProgress_ = nullptr;
  QProgressBar* leftChannel_ = nullptr;
  QProgressBar* rightChannel_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QMenu* listMenu_ = nullptr;
  QMenu* manageMenu_ = nullptr;
  QAction* notifyAction_ = nullptr;
  WindowTray* tray_ = nullptr;
  QRect normalFrame_;
  QRect listArea_;  // the list's place in the smallest window
  struct Placed {
    QWidget* control;
    QRect at;
    Follow follow;
  };
  std::vector<Placed> placed_;

  bool storageRestored_ = false;
  bool shown_ = false;
  bool started_ = false;
  bool closed_ = false;
};

}  // namespace app
