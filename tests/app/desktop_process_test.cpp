// The running player on a real X desktop of the test's own: an X server
// (Xvfb), a window manager (openbox) and a tray (trayer), driven with
// xdotool and read with xprop and xwininfo. A dialog of the window stays
// above it and keeps the keyboard through round trips to the tray; Tab
// and Space reach the buttons; the private folder goes when the X server
// goes away under the player.
#include <QDataStream>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "../support/AudioFixtures.h"
#include "PlayerHome.h"
#include "PrivateBus.h"
#include "XDesktop.h"

namespace {

constexpr int SafetyMs = 30000;
const QString MainTitle = QStringLiteral("Korvalen // music player test version (beta)");
const QString NoticeTitle = QStringLiteral("WARNING!");
// The colour of the frame a button with the keyboard shows.
constexpr QRgb FocusFrameColour = qRgb(255, 255, 128);

// What the screen of `desktop` shows now; a null image when it cannot be
// read. The server's frame buffer file is an XWD image: a header of 32-bit
// big-endian fields (its own size, the size, the pixel byte order, the bits
// per pixel and bytes per line, the colour map's length...), the colour map
// of 12-byte entries, then the pixels.
QImage ScreenOf(const fixtures::XDesktop& desktop) {
  QFile file(desktop.FrameBufferFile());
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const auto field = [&](int index) -> quint32 {
    if (bytes.size() < (index + 1) * 4) return 0;
    const auto* at = reinterpret_cast<const uchar*>(bytes.constData()) + index * 4;
    return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | quint32(at[3]);
  };
  const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
  const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
  // Only what this server makes: 32 bits a pixel, the low byte first.
  if (bitsPerPixel != 32 || byteOrder != 0 || bytes.size() < pixels + qint64(bytesPerLine) * height) return {};
  return QImage(reinterpret_cast<const uchar*>(bytes.constData()) + pixels, int(width), int(height),
                qsizetype(bytesPerLine), QImage::Format_RGB32)
      .copy();
}

class DesktopProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  fixtures::XDesktop desktop_;

  void Start(QProcess& player, const QStringList& arguments = {}, const QString& bus = {}) {
    QProcessEnvironment environment = home_.Environment(bus.isEmpty() ? home_.NoBus() : bus);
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
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), arguments);
  }

  bool Maximised(const QString& window) const {
    return desktop_.Run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_STATE")})
        .contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ"));
  }
  QSize InsideOf(const QString& window) const { return FrameOf(window).size() - FrameSize(window); }
  // What the frame adds to the window's inside.
  QSize FrameSize(const QString& window) const {
    const QString info = desktop_.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&](const char* key) {
      const QRegularExpressionMatch match =
          QRegularExpression(QString::fromLatin1(key) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
      return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return FrameOf(window).size() - QSize(number("Width"), number("Height"));
  }
  // The window's inside on the screen.
  QRect InsideRectOf(const QString& window) const {
    const QString info = desktop_.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&](const char* key) {
      const QRegularExpressionMatch match =
          QRegularExpression(QString::fromLatin1(key) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
      return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
  }
  // Where in `area` of the screen the pixels of the focus frame are; an
  // empty rectangle when there are none (or the screen cannot be read).
  QRect FocusFrameIn(const QRect& area) const {
    const QImage screen = ScreenOf(desktop_);
    QRect found;
    for (int y = area.top(); y <= area.bottom() && y < screen.height(); ++y)
      for (int x = area.left(); x <= area.right() && x < screen.width(); ++x)
        if (screen.pixel(x, y) == FocusFrameColour) found |= QRect(x, y, 1, 1);
    return found;
  }
  void Key(const char* keys) const {
    desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
  }

  // The window manager's title bar, double-clicked: maximised, or back.
  void ToggleMaximised(const QString& window) const {
    const QRect frame = FrameOf(window);
    const QString info = desktop_.Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const QRegularExpressionMatch top = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)")).match(info);
    const int titleY = (frame.top() + top.captured(1).toInt()) / 2;
    desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(frame.center().x()),
                                             QString::number(titleY), QStringLiteral("click"), QStringLiteral("--repeat"),
                                             QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
                                             QStringLiteral("1")});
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

  // The window is resized and maximised on the desktop; the next start
  // brings back its size and its maximised state, and out of it the size
  // it had before.
  void sizeAndMaximisedComeBackAtTheNextStart() {
    QVERIFY(home_.WriteStartSettings());
    const QSize larger(700, 420);
    const auto run = [&](const std::function<void(const QString&)>& step) {
      QProcess player;
      Start(player);
      QVERIFY(player.waitForStarted(SafetyMs));
      QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle), SafetyMs);
      QTest::qWait(300);  // the window manager has placed it
      step(*desktop_.Window(MainTitle));
      player.terminate();
      QVERIFY(player.waitForFinished(SafetyMs));
      QCOMPARE(player.exitCode(), 0);
    };
    run([&](const QString& window) {
      QVERIFY(!Maximised(window));
      desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window, QString::number(larger.width()),
                                               QString::number(larger.height())});
      QTRY_COMPARE_WITH_TIMEOUT(InsideOf(window), larger, SafetyMs);
    });
    QRect frame;
    run([&](const QString& window) {
      QCOMPARE(InsideOf(window), larger);
      QVERIFY(!Maximised(window));
      frame = FrameOf(window);
      ToggleMaximised(window);
      QTRY_VERIFY_WITH_TIMEOUT(Maximised(window), SafetyMs);
    });
    for (int start = 1; start <= 2; ++start)
      run([&](const QString& window) { QTRY_VERIFY_WITH_TIMEOUT(Maximised(window), SafetyMs); });
    run([&](const QString& window) {
      QTRY_VERIFY_WITH_TIMEOUT(Maximised(window), SafetyMs);
      ToggleMaximised(window);
      QTRY_VERIFY_WITH_TIMEOUT(!Maximised(window), SafetyMs);
      QTRY_COMPARE_WITH_TIMEOUT(FrameOf(window), frame, SafetyMs);  // where it was, however many starts
    });
    QVERIFY(home_.WriteStartSettings());
  }

  // The X tray's embedded icon: the wheel over it steps the volume, the
  // middle button pauses and resumes (seen on the media controls' bus).
  void theTrayIconsWheelAndMiddleButton() {
    fixtures::PrivateBus bus(QStringLiteral("tray"));
    QVERIFY(bus.Start(SafetyMs));
    const QString song = home_.Path(QStringLiteral("long.wav"));
    fixtures::writeWav16(QFile::encodeName(song).toStdString(), 44100, 2, std::vector<std::int16_t>(44100 * 2 * 60, 1000));
    QFile settings(home_.SettingsPath());
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[Warn]\nShowWarn_Checked=False\n[Options]\nVolume=0.50\n");
    settings.close();
    QProcess player;
    Start(player, {song}, bus.Address());
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle) && bus.PlayerRegistered(), SafetyMs);
    const auto property = [&](const char* name) {
      return bus.Property(fixtures::PrivateBus::PlayerInterface, QString::fromLatin1(name));
    };
    bus.Call(fixtures::PrivateBus::PlayerInterface, QStringLiteral("Play"));
    QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus").toString(), QStringLiteral("Playing"), SafetyMs);
    desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), *desktop_.Window(MainTitle)});
    QTRY_VERIFY_WITH_TIMEOUT(!desktop_.Window(MainTitle) && desktop_.TrayIcon(), SafetyMs);
    const QPoint icon = *desktop_.TrayIcon();
    const auto click = [&](const char* button) {
      desktop_.Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(icon.x()),
                                               QString::number(icon.y()), QStringLiteral("click"),
                                               QString::fromLatin1(button)});
    };
    click("4");  // the wheel up
    click("4");
    QTRY_COMPARE_WITH_TIMEOUT(std::lround(property("Volume").toDouble() * 100), 60L, SafetyMs);
    click("5");
    QTRY_COMPARE_WITH_TIMEOUT(std::lround(property("Volume").toDouble() * 100), 55L, SafetyMs);
    click("2");
    QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus").toString(), QStringLiteral("Paused"), SafetyMs);
    // A second press within the double-click time reaches Qt's tray icon
    // as a double click, which it tells only of the left button.
    QTest::qWait(1000);
    click("2");
    QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus").toString(), QStringLiteral("Playing"), SafetyMs);
    player.terminate();
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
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

  // The keyboard of the X server: Tab from the list brings the frame to the
  // first button (Manage list, right of the panels), Shift+Tab back takes
  // it away, Shift+Tab once more brings it to the last button (Exit!, below
  // it), where Space presses the button and the player ends.
  void tabAndSpaceReachTheButtons() {
    QVERIFY(home_.WriteStartSettings());
    QVERIFY(!ScreenOf(desktop_).isNull());
    QProcess player;
    Start(player);
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(desktop_.Window(MainTitle), SafetyMs);
    const QString window = *desktop_.Window(MainTitle);
    QTRY_VERIFY_WITH_TIMEOUT(desktop_.ActiveWindow() == window.toULongLong(), SafetyMs);
    QTest::qWait(300);  // the window manager has placed it
    const QRect inside = InsideRectOf(window);
    QVERIFY(inside.isValid());
    const QSize button(109, 24);
    QCOMPARE(FocusFrameIn(inside), QRect());
    Key("Tab");
    QTRY_COMPARE_WITH_TIMEOUT(FocusFrameIn(inside).size(), button, SafetyMs);
    const QRect manage = FocusFrameIn(inside);
    QVERIFY(manage.left() > inside.center().x());
    Key("shift+Tab");
    QTRY_COMPARE_WITH_TIMEOUT(FocusFrameIn(inside), QRect(), SafetyMs);
    Key("shift+Tab");
    QTRY_COMPARE_WITH_TIMEOUT(FocusFrameIn(inside).size(), button, SafetyMs);
    const QRect exit = FocusFrameIn(inside);
    QVERIFY(exit.top() > manage.bottom());
    QVERIFY(std::abs(exit.left() - manage.left()) <= 1);
    Key("space");
    QVERIFY2(player.waitForFinished(SafetyMs), "Space on Exit! did not end the player");
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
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
