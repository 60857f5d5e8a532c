// The main window's tray icon, and the window's place above the others.
// Where the desktop has a tray, minimising puts the window and every dialog
// open over it away behind the icon; Restore brings them back, above the
// other windows as before, the innermost dialog on top with the keyboard.
//
// The icon's tool tip names the song that plays and its time. While the
// icon is shown and a song plays, the text is asked for again once a
// second, and as the tool tip opens; at no other time. The wheel over the
// icon and its middle button reach the window through their own hooks: Qt
// hands both on from the X tray's embedded icon (XEmbed); over D-Bus
// (StatusNotifierItem) it hands on the middle click but drops the wheel.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace app {

class UserDialogs;

class WindowTray : public QObject {
 public:
  static constexpr int HintInterval = 1000;  // ms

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

  // The tool tip's text; the icon's hint when it gives none.
  void SetHint(std::function<QString()> hint) { hint_ = std::move(hint); }
  // What the text says changed; `running`: it changes with time from now
  // on, until told otherwise.
  void HintChanged(bool running);
  // The mouse wheel over the icon, in Qt's angle units (120 a notch).
  void SetWheel(std::function<void(int)> wheel) { wheel_ = std::move(wheel); }
  // A click of the middle button on the icon.
  void SetMiddleClick(std::function<void()> click) { middleClick_ = std::move(click); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Asks for the text again; runs the timer while it changes and is shown.
  void RefreshHint();
  void FollowHint();

  QWidget& window_;
  UserDialogs& dialogs_;
  QSystemTrayIcon* icon_;
  QString fallbackHint_;
  std::function<QString()> hint_;
  std::function<void(int)> wheel_;
  std::function<void()> middleClick_;
  QTimer* hintTimer_;
  bool running_ = false;
  std::vector<QPointer<QWidget>> hiddenDialogs_;  // minimised with the window when it went to the tray
};

}  // namespace app
