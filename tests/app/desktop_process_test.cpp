// The running player on a real X desktop of the test's own: an X server
// (Xvfb), a window manager (openbox) and a tray (trayer), driven with
// xdotool and read with xprop and xwininfo. A dialog of the window stays
// above it and keeps the keyboard through round trips to the tray; the
// private folder goes when the X server goes away under the player.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <optional>

#include "PlayerHome.h"

namespace {

constexpr int SafetyMs = 30000;
const QString MainTitle = QStringLiteral("Korvalen // music player test version (beta)");
const QString NoticeTitle = QStringLiteral("WARNING!");

// An X server with a window manager and a tray, on a display of its own.
class Desktop {
 public:
  ~Desktop() { Stop(); }

  // False when a program is missing or the server did not come up.
  bool Start() {
    for (const char* program : {"Xvfb", "openbox", "trayer", "xdotool", "xprop", "xwininfo"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) return false;
    for (int number = 140; number < 200 && display_.isEmpty(); ++number) {
      if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
      const QString display = QStringLiteral(":%1").arg(number);
      server_.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                             QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                                             QStringLiteral("tcp")});
      if (!server_.waitForStarted(SafetyMs)) return false;
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
      for (int i = 0; i < 100 && server_.state() == QProcess::Running && !QFileInfo::exists(socket); ++i)
        QTest::qWait(50);
      if (server_.state() == QProcess::Running && QFileInfo::exists(socket)) display_ = display;
    }
    if (display_.isEmpty()) return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment_ = environment;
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
  void KillServer() {
    server_.kill();
    server_.waitForFinished(SafetyMs);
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
  void Click(QPoint at) const {
    Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                    QStringLiteral("click"), QStringLiteral("1")});
  }

 private:
  QProcess server_, windowManager_, tray_;
  QString display_;
  QProcessEnvironment environment_;
};

class DesktopProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  Desktop desktop_;

  void Start(QProcess& player) {
    QProcessEnvironment environment = home_.Environment(home_.NoBus());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), desktop_.Display());
    // libxkbcommon-x11 copies the names of X atoms with strndup and their
    // length; those names end without a NUL, which AddressSanitizer's strict
    // string checks take for an overflow. The player's own strings are
    // checked strictly by every other test.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!sanitizer.isEmpty())
      environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":strict_string_checks=0"));
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), {});
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Make());
    if (!desktop_.Start()) QSKIP("Xvfb, openbox, trayer, xdotool and x11-utils are needed");
  }

  // The notice is open over the window; the window goes to the tray and
  // comes back from it, three times: each time the notice is above the
  // window and has the keyboard (Escape closes it).
  void aDialogStaysAboveTheWindowThroughTheTray() {
    QFile settings(home_.SettingsPath());
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[Warn]\nShowWarn_Checked=True\n");
    settings.close();
    QProcess player;
    Start(player);
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle) && desktop_.Window(NoticeTitle), SafetyMs);

    for (int round = 1; round <= 3; ++round) {
      desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), *desktop_.Window(MainTitle)});
      QTRY_VERIFY_WITH_TIMEOUT(!desktop_.Window(MainTitle) && desktop_.TrayIcon(), SafetyMs);
      desktop_.Click(*desktop_.TrayIcon());
      QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle) && desktop_.Window(NoticeTitle), SafetyMs);
      // (Telling the window manager "above" again may give a window a new id.)
      QTRY_VERIFY_WITH_TIMEOUT(desktop_.ActiveWindow() == desktop_.Window(NoticeTitle)->toULongLong(), SafetyMs);
      const QList<qulonglong> stacking = desktop_.Stacking();
      QVERIFY2(stacking.indexOf(desktop_.Window(NoticeTitle)->toULongLong()) >
                   stacking.indexOf(desktop_.Window(MainTitle)->toULongLong()),
               qPrintable(QStringLiteral("round %1: the notice is under the window").arg(round)));
    }
    desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!desktop_.Window(NoticeTitle), SafetyMs);
    QVERIFY(desktop_.Window(MainTitle));
    player.terminate();
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(QDir(home_.Temporary()).isEmpty());
  }

  // Away in the tray, the window is hidden: closing it must still end the
  // program, for a signal as for the desktop's Quit.
  void aSignalEndsThePlayerAwayInTheTray() {
    QVERIFY(home_.WriteStartSettings());
    QProcess player;
    Start(player);
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle), SafetyMs);
    desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), *desktop_.Window(MainTitle)});
    QTRY_VERIFY_WITH_TIMEOUT(!desktop_.Window(MainTitle) && desktop_.TrayIcon(), SafetyMs);
    player.terminate();
    QVERIFY2(player.waitForFinished(SafetyMs), "the player went on after SIGTERM with its window in the tray");
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(QDir(home_.Temporary()).isEmpty());
  }

  // The X server dies under the player: the player ends (with its error
  // code) and takes its private folder with it. Last: the desktop is gone.
  void theXServerGoingAway() {
    QVERIFY(home_.WriteStartSettings());
    QProcess player;
    Start(player);
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle), SafetyMs);
    QVERIFY(!QDir(home_.Temporary()).isEmpty());
    desktop_.KillServer();
    QVERIFY(player.waitForFinished(SafetyMs));
    QVERIFY(QDir(home_.Temporary()).isEmpty());
  }
};

}  // namespace

QTEST_GUILESS_MAIN(DesktopProcessTest)
#include "desktop_process_test.moc"
