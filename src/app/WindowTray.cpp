#include "WindowTray.h"

#include <QCursor>
#include <QDialog>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "Artwork.h"
#include "UserDialogs.h"

namespace app {

namespace {

// The window manager may forget "above" while a window is away in the tray;
// telling it again puts the window on top of the windows kept above.
void KeepAbove(QWidget& widget) {
  if (QWindow* window = widget.windowHandle()) {
    window->setFlags(window->flags() & ~Qt::WindowStaysOnTopHint);
    window->setFlags(window->flags() | Qt::WindowStaysOnTopHint);
  }
}

}  // namespace

WindowTray::WindowTray(QWidget& window, UserDialogs& dialogs, const QString& hint, QMenu& menu,
                       std::function<void()> activated)
    : QObject(&window),
      window_(window),
      dialogs_(dialogs),
      icon_(new QSystemTrayIcon(QIcon(ProgramIcon(64)), this)),
      fallbackHint_(hint),
      hintTimer_(new QTimer(this)) {
  icon_->setToolTip(hint);
  icon_->setContextMenu(&menu);
  icon_->installEventFilter(this);
  connect(icon_, &QSystemTrayIcon::activated, this, [this, activated](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) activated();
    if (reason == QSystemTrayIcon::MiddleClick && middleClick_) middleClick_();
  });
  hintTimer_->setObjectName(QStringLiteral("Hint_Timer"));
  hintTimer_->setInterval(HintInterval);
  connect(hintTimer_, &QTimer::timeout, this, &WindowTray::RefreshHint);
}

// Qt sends the embedded icon's wheel and tool tip events on to the icon.
bool WindowTray::eventFilter(QObject* watched, QEvent* event) {
  if (watched == icon_) {
    if (event->type() == QEvent::Wheel) {
      if (wheel_) wheel_(static_cast<QWheelEvent*>(event)->angleDelta().y());
      return true;
    }
    if (event->type() == QEvent::ToolTip) RefreshHint();
  }
  return QObject::eventFilter(watched, event);
}

void WindowTray::HintChanged(bool running) {
  running_ = running;
  RefreshHint();
  FollowHint();
}

void WindowTray::RefreshHint() {
  QString text = hint_ ? hint_() : QString();
  if (text.isEmpty()) text = fallbackHint_;
  if (icon_->toolTip() == text) return;
  icon_->setToolTip(text);
  // A tool tip that is open says the new text at once. While the window is
  // away in the tray, the only one the player can have open is the icon's.
  if (QToolTip::isVisible() && icon_->isVisible() && !window_.isVisible()) QToolTip::showText(QCursor::pos(), text);
}

void WindowTray::FollowHint() {
  if (running_ && icon_->isVisible()) {
    if (!hintTimer_->isActive()) hintTimer_->start();
  } else {
    hintTimer_->stop();
  }
}


void WindowTray::Minimised() {
  // Without a tray the minimised window stays on the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  icon_->show();
  RefreshHint();
  FollowHint();
  QTimer::singleShot(0, this, [this] {
    if (window_.isMinimized()) HideToTray();
  });
}

void WindowTray::HideToTray() {
  icon_->show();
  RefreshHint();
  FollowHint();
  // Hiding a dialog would end it; minimised, it waits for the window.
  for (QDialog* dialog : dialogs_.OpenDialogs()) {
    if (!dialog->isVisible()) continue;
    hiddenDialogs_.emplace_back(dialog);
    dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
  }
  window_.hide();
}

void WindowTray::Restore() {
  // A maximised window comes back maximised.
  window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
  window_.show();
  KeepAbove(window_);
  window_.raise();
  window_.activateWindow();
  icon_->hide();
  FollowHint();
  // An open modal dialog (the notice, the tag editor, a file dialog, a
  // message) was minimised with the window; it comes back on top of it,
  // kept above as the window is (or the window would cover it and refuse
  // every click because of it), and takes the keyboard. Outer dialogs come
  // back first, so the innermost ends on top.
  for (const QPointer<QWidget>& dialog : hiddenDialogs_) {
    if (!dialog) continue;
    dialog->showNormal();
    KeepAbove(*dialog);
    dialog->raise();
    dialog->activateWindow();
  }
  hiddenDialogs_.clear();
}

void WindowTray::Remove() {
  icon_->hide();
  running_ = false;
  FollowHint();
}

}  // namespace app
