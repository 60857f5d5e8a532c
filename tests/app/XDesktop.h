// An X server of a test's own (Xvfb) on a display of its own, with a window
// manager (openbox) and a tray (trayer), and the tools that drive and read
// it (xdotool, xprop, xwininfo), and the file its screen's pixels are in.
// Shared by the desktop test and the
// benchmarks that run the player on a real X desktop.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <cerrno>
#include <optional>

namespace fixtures {

class XDesktop {
 public:
  static constexpr int SafetyMs = 30000;

  ~XDesktop() { Stop(); }

  // False when a program is missing or the server did not come up. Without
  // `windowManager`, the X server alone, bare as a test of mapping wants it.
  bool Start(bool windowManager = true) {
    for (const char* program : {"Xvfb", "openbox", "trayer", "xdotool", "xprop", "xwininfo"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return false;
    for (int number = 140; number < 200 && display_.isEmpty(); ++number) {
      if (HeldByALiveServer(LockOf(number))) continue;
      const QString display = QStringLiteral(":%1").arg(number);
      server_.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp"), QStringLiteral("-fbdir"), frameBuffer_.path()});
      if (!server_.waitForStarted(SafetyMs)) return false;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
      for (int i = 0; i < 100 && server_.state() == QProcess::Running && !QFileInfo::exists(socket); ++i)
        QTest::qWait(50);
      if (server_.state() == QProcess::Running && QFileInfo::exists(socket)) {
        display_ = display;
        number_ = number;
      }
    }
    if (display_.isEmpty()) return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment_ = environment;
    if (!windowManager) return true;
    windowManager_.setProcessEnvironment(environment);
    windowManager_.start(QStringLiteral("openbox"), {});
    tray_.setProcessEnvironment(environment);
    tray_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                           QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                           QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
                                           QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("30")});
    if (!windowManager_.waitForStarted(SafetyMs) || !tray_.waitForStarted(SafetyMs)) return false;
    // The tray takes its place once the window manager runs.
    for (int i = 0; i < 100 && !Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                                     .contains(QStringLiteral("\"panel\"")); ++i)
      QTest::qWait(50);
    return true;
  }
  void Stop() {
    for (QProcess* process : {&tray_, &windowManager_, &server_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(5000)) process->kill();
      process->waitForFinished(5000);
    }
  }
  // A killed server leaves its lock behind; it goes with it here.
  void KillServer() {
    server_.kill();
    server_.waitForFinished(SafetyMs);
    if (number_ >= 0) QFile::remove(LockOf(number_));
  }

  const QString& Display() const { return display_; }

  // A tool's output on this desktop.
  QString Run(const QString& program, const QStringList& arguments) const {
    QProcess tool;
    tool.setProcessEnvironment(environment_);
    tool.start(program, arguments);
    tool.waitForFinished(SafetyMs);
    return QString::fromUtf8(tool.readAllStandardOutput());
  }
  // The id of the viewable window with exactly this title, if there is one.
  std::optional<QString> Window(const QString& title) const {
    const QString found = Run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--name"), QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
                              .trimmed();
    if (found.isEmpty()) return std::nullopt;
    return found.split(u'\n').first();
  }
  // Windows from bottom to top, as the window manager stacks them.
  QList<qulonglong> Stacking() const {
    QList<qulonglong> ids;
    const QString line = Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    for (const QRegularExpressionMatch& match : QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(line))
      ids << match.captured().toULongLong(nullptr, 16);
    return ids;
  }
  qulonglong ActiveWindow() const {
    const QString line = Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).match(line);
    return match.hasMatch() ? match.captured().toULongLong(nullptr, 16) : 0;
  }
  // Where the player's icon sits in the tray (its middle), if it is there.
  std::optional<QPoint> TrayIcon() const {
    const QStringList lines = Run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split(u'\n');
    bool inPanel = false;
    static const QRegularExpression geometry(QStringLiteral("(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const QString& line : lines) {
      if (line.contains(QStringLiteral("\"panel\""))) inPanel = true;
      if (!inPanel || !line.contains(QStringLiteral("\"korvalen-player\""))) continue;
      const QRegularExpressionMatch match = geometry.match(line);
      if (!match.hasMatch()) continue;
      return QPoint(match.captured(3).toInt() + match.captured(1).toInt() / 2,
                    match.captured(4).toInt() + match.captured(2).toInt() / 2);
    }
    return std::nullopt;
  }
  // The file the server keeps the screen's pixels in, as an XWD image.
  QString FrameBufferFile() const { return frameBuffer_.filePath(QStringLiteral("Xvfb_screen0")); }

  void Click(QPoint at) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
  }

 private:
  static QString LockOf(int number) { return QStringLiteral("/tmp/.X%1-lock").arg(number); }
  // A display's lock holds its server's process number. A server that is
  // gone (killed, it could not remove it) holds the display no longer, and
  // the next one to start there takes the lock over.
  static bool HeldByALiveServer(const QString& lock) {
    QFile file(lock);
    if (!file.open(QIODevice::ReadOnly)) return file.exists();
    bool ok = false;
    const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
    return !ok || pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
  }

  QProcess server_, windowManager_, tray_;
  QTemporaryDir frameBuffer_;
  QString display_;
  int number_ = -1;
  QProcessEnvironment environment_;
};

}  // namespace fixtures
