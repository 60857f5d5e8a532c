// The play mode as the window's menus offer it: "Repeat off", "Repeat song"
// and "Repeat list" (one of the three checked), "Shuffle", and "Stop after
// this song", which unchecks itself once that song has ended. The actions are
// made once and shared by every menu made from them; their checks show the
// player's mode whatever changed it (a menu, the desktop's controls, the
// settings at start, the end of the song).
#pragma once

#include <QObject>
#include <QString>

#include <array>

#include "PlayMode.h"

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace app {

class PlayerControl;

class PlayModeMenu : public QObject {
  Q_OBJECT
 public:
  static inline const QString Title = QStringLiteral("Play mode");

  explicit PlayModeMenu(PlayerControl& player, QObject* parent = nullptr);

  // A "Play mode" menu with the actions, owned by `parent`.
  QMenu* MakeMenu(QWidget* parent);

  QAction& RepeatAction(playback::Repeat repeat) const;

 private:
  // The checks from the player's mode.
  void ShowMode();

  PlayerControl& player_;
  std::array<QAction*, 3> repeat_{};  // in the order of playback::Repeat
  QAction* shuffle_ = nullptr;
  QAction* stopAfter_ = nullptr;
};

}  // namespace app
