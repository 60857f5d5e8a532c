// The main window's tray icon, and the window's place above the others.
// Where the desktop has a tray, minimising puts the window and every dialog
// open over it away behind the icon; Restore brings them back, above the
// other windows as before, the innermost dialog on top with the keyboard.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QMenu;
class QString;
class QSystemTrayIcon;
class QWidget;

namespace app {

class UserDialogs;

class WindowTray : public QObject {
 public:
  // `window` is kept above the others; `hint` is the icon's tool tip, `menu`
  // its menu, and `activated` runs on a click or double click on it.
  WindowTray(QWidget& window, UserDialogs& dialogs, const QString& hint, QMenu& menu,
             std::function<void()> activated);

  // The window was minimised: to the tray, where there is one.
  void Minimised();
  // The window and its open dialogs go away behind the icon.
  void HideToTray();
  // The window and the dialogs come back, above the other windows.
  void Restore();
  // The icon goes (the window closes).
  void Remove();

 private:
  QWidget& window_;
  UserDialogs& dialogs_;
  QSystemTrayIcon* icon_;
  std::vector<QPointer<QWidget>> hiddenDialogs_;  // minimised with the window when it went to the tray
};

}  // namespace app
