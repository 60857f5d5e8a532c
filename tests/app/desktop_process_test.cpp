// The running player on a real X desktop of the test's own: an X server
// (Xvfb), a window manager (openbox) and a tray (trayer), driven with
// xdotool and read with xprop and xwininfo. A dialog of the window stays
// above it and keeps the keyboard through round trips to the tray; the
// private folder goes when the X server goes away under the player.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <optional>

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
