// The application's error box for commands that failed, one at a time. The
// box is modal to the window only, so the program goes on while it is open:
// the desktop's controls, the tray and timers may run commands that fail in
// turn. The same message again is counted in the open box, not shown in a
// box of its own; another message waits, and shows (once, however often it
// came) when the box has closed. So no stack of boxes grows, each wanting
// its own OK.
#pragma once

#include <QString>

#include <deque>

class QWidget;

namespace app {

class UserDialogs;

class ErrorBoxes {
 public:
  ErrorBoxes(UserDialogs& dialogs, QWidget& parent, QString caption);

  // Shows `text` in the box, or counts or keeps it while the box is open.
  void Report(const QString& text);

  // The text the box shows for `text` once it has come `times` times.
  static QString Counted(const QString& text, int times);

 private:
  UserDialogs& dialogs_;
  QWidget& parent_;
  QString caption_;
  bool open_ = false;
  QString shown_;   // the message in the open box
  int times_ = 0;   // how often it came while the box is open
  std::deque<QString> waiting_;
};

}  // namespace app
