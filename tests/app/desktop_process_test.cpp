// The running player on a real X desktop of the test's own: an X server
// (Xvfb), a window manager (openbox) and a tray (trayer), driven with
// xdotool and read with xprop and xwininfo. A dialog of the window stays
// above it and keeps the keyboard through round trips to the tray; the
// private folder goes when the X server goes away under the player.
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <optional>
#include <utility>

#include "PlayerHome.h"
#include "XDesktop.h"

namespace {

constexpr int SafetyMs = 30000;
const QString MainTitle = QStringLiteral("Korvalen // music player test version (beta)");
const QString NoticeTitle = QStringLiteral("WARNING!");

class DesktopProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  fixtures::XDesktop desktop_;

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

  // Where a viewable window's frame is on the screen: its inside's corner
  // less the frame's own offset, as xwininfo tells them.
  QRect FrameOf(const QString& window) const {
    const QString info = desktop_.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&](const char* key) {
      const QRegularExpressionMatch match =
          QRegularExpression(QString::fromLatin1(key) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
      return match.hasMatch() ? match.captured(1).toInt() : -99999;
    };
    const QPoint corner(number("Absolute upper-left X") - number("Relative upper-left X"),
                        number("Absolute upper-left Y") - number("Relative upper-left Y"));
    return QRect(corner, QSize(number("Width") + 2 * number("Relative upper-left X"),
                               number("Height") + number("Relative upper-left Y") + number("Relative upper-left X")));
  }

  // Starts the player with the notice, waits for both windows, and gives
  // the frames of the window and the notice; the notice is then closed and
  // the player ended, so that their places are saved.
  std::pair<QRect, QRect> FramesOfAStart() {
    QProcess player;
    Start(player);
    if (!player.waitForStarted(SafetyMs) ||
        !QTest::qWaitFor([&] { return desktop_.Window(MainTitle) && desktop_.Window(NoticeTitle); }, SafetyMs))
      return {};
    QTest::qWait(300);  // the window manager has placed them
    const std::pair<QRect, QRect> frames = {FrameOf(desktop_.Window(MainTitle).value_or(QString())),
                                            FrameOf(desktop_.Window(NoticeTitle).value_or(QString()))};
    desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    const bool closed = QTest::qWaitFor([&] { return !desktop_.Window(NoticeTitle); }, SafetyMs);
    player.terminate();
    if (!player.waitForFinished(SafetyMs) || !closed) return {};
    return frames;
  }

  // The window and the notice come back where they were left, start after
  // start (the stored place once took the frame as the inside, and the
  // notice walked down the screen by its title bar each time). A stored
  // place off the screen, or upside down, is brought onto the screen.
  void placesStayStartAfterStart() {
    QFile settings(home_.SettingsPath());
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[Warn]\nShowWarn_Checked=True\n");
    settings.close();
    const std::pair<QRect, QRect> first = FramesOfAStart();
    QVERIFY(first.second.isValid());
    for (int start = 2; start <= 3; ++start) QCOMPARE(FramesOfAStart(), first);

    // An upside-down place, far off the 800 x 600 screen, for both.
    QByteArray placement;
    QDataStream out(&placement, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    const QRect upsideDown(QPoint(900, 700), QPoint(10, 10));
    out << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << upsideDown << upsideDown << qint32(0) << quint8(0)
        << quint8(0) << qint32(800) << upsideDown;
    for (const char* group : {"Options", "Warn"}) {
      QSettings stored(home_.SettingsPath(), QSettings::IniFormat);
      stored.setValue(QString::fromLatin1(group) + QStringLiteral("/Placement"), placement);
    }
    const QRect screen(0, 0, 800, 600);
    const std::pair<QRect, QRect> brought = FramesOfAStart();
    const auto at = [](const QRect& frame) { return QStringLiteral("at %1,%2").arg(frame.x()).arg(frame.y()); };
    QVERIFY2(screen.contains(brought.first), qPrintable(at(brought.first)));
    QVERIFY2(screen.contains(brought.second), qPrintable(at(brought.second)));
    QCOMPARE(FramesOfAStart(), brought);
    QVERIFY(home_.WriteStartSettings());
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
