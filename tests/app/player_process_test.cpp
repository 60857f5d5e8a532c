// The player program from outside: one instance per user, the closing path
// on SIGTERM and SIGINT (settings written, socket and private folder removed,
// exit 0), no session bus, and the command line's options.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <cstring>

#include "PlayerHome.h"

namespace {

// Upper bound for each wait on the program, not a delay: the waits return as soon as their
// condition holds, so only a failing run takes this long.
constexpr int SafetyMs = 30000;

class PlayerProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  QString SocketPath() const { return home_.Runtime() + QStringLiteral("/korvalen-player.socket"); }
  QString SettingsPath() const { return home_.SettingsPath(); }
  QString Temporary() const { return home_.Temporary(); }
  // No session bus unless a test says otherwise.
  QProcessEnvironment Environment() const { return home_.Environment(home_.NoBus()); }

  // Returns once the process runs, which says nothing about its socket. Its standard error goes
  // straight to the test's own, so a test that has to read those messages must start the player
  // itself.
  void Start(QProcess& player, const QStringList& arguments = {}) {
    player.setProcessEnvironment(Environment());
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), arguments);
    QVERIFY(player.waitForStarted(SafetyMs));
  }

  // Makes a real connection instead of looking for the file, since a socket file can exist with
  // nobody listening. The connection is dropped on return.
  bool Answers() const {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    return socket.waitForConnected(1000);
  }

  void WaitUntilListening(QProcess& player) {
    // The wait also ends when the player exits, so a failed start is reported at once by the state
    // check below instead of after the full timeout.
    QTRY_VERIFY_WITH_TIMEOUT(Answers() || player.state() != QProcess::Running, SafetyMs);
    QCOMPARE(player.state(), QProcess::Running);
  }

  void StopWith(QProcess& player, int signal) {
    ::kill(pid_t(player.processId()), signal);
    QVERIFY(player.waitForFinished(SafetyMs));
    // A process ended by a signal's default action counts as CrashExit, so NormalExit shows that
    // the player caught the signal and left by itself.
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
  }

 private slots:
  void initTestCase() { QVERIFY(home_.Make()); }

  // Runs before every test function and every data row, so settings written by one closing player
  // do not reach the next.
  void init() { QVERIFY(home_.WriteStartSettings()); }

  void secondStartEndsWithoutAWindow() {
    QProcess first;
    Start(first);
    // The first player must be listening before the second starts, or the second could find no
    // instance to give way to.
    WaitUntilListening(first);
    QProcess second;
    Start(second, {QStringLiteral("song.mod")});
    QVERIFY(second.waitForFinished(SafetyMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    StopWith(first, SIGTERM);
  }

  void signalsCloseThroughTheNormalPath_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void signalsCloseThroughTheNormalPath() {
    QFETCH(int, signal);
    QProcess player;
    Start(player);
    WaitUntilListening(player);
    // Waiting for the one entry gives the later isEmpty check its meaning: the folder existed and
    // was removed, rather than never having been made.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(Temporary()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1, SafetyMs);  // its private folder
    StopWith(player, signal);
    QVERIFY(QDir(Temporary()).isEmpty());
    QFile settings(SettingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY2(text.contains("[Options]") && text.contains("Placement="), text.constData());
    QVERIFY(!QFile::exists(SocketPath()));
  }

  // Without a session bus the player starts and closes as ever, and says
  // nothing about the bus.
  void startsWithoutASessionBus() {
    QProcess player;
    // Start is not used here because it forwards standard error, which would leave
    // readAllStandardError with nothing to return.
    player.setProcessEnvironment(Environment());
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), QStringList{});
    QVERIFY(player.waitForStarted(SafetyMs));
    WaitUntilListening(player);
    StopWith(player, SIGTERM);
    const QByteArray errors = player.readAllStandardError();
    QVERIFY2(!errors.contains("bus") && !errors.contains("Bus") && !errors.contains("DBus"), errors.constData());
  }

  // --help and --version answer without a display and leave a running
  // player alone; an unknown option is a usage error.
  void commandLineOptions_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errors");
    QTest::newRow("help") << "--help" << true << 0 << "Usage: korvalen-player [OPTION]... [FILE]...\n" << "";
    QTest::newRow("short help") << "-h" << true << 0 << "Usage: korvalen-player" << "";
    QTest::newRow("version") << "--version" << true << 0 << "korvalen-player " << "";
    QTest::newRow("unknown") << "--bogus" << false << 2 << ""
                             << "korvalen-player: unknown option '--bogus'\n"
                                "Try 'korvalen-player --help' for more information.\n";
    // Qt's options are none of the player's: a file named so (korvalen-player
    // * in a folder that holds one) is told, rather than taken by Qt.
    QTest::newRow("qt's option") << "-platform" << false << 2 << ""
                                 << "korvalen-player: unknown option '-platform'\n"
                                    "Try 'korvalen-player --help' for more information.\n";
  }
  void commandLineOptions() {
    QFETCH(QString, option);
    QFETCH(bool, withoutDisplay);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QFETCH(QString, errors);
    QProcess running;
    Start(running);
    WaitUntilListening(running);

    QProcessEnvironment environment = Environment();
    if (withoutDisplay) {
      // A window could not open at all here.
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      environment.remove(QStringLiteral("DISPLAY"));
      environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(KORVALEN_PLAYER_PATH), {option, QStringLiteral("song.mod")});
    QVERIFY(second.waitForFinished(SafetyMs));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), exitCode);
    const QString out = QString::fromUtf8(second.readAllStandardOutput());
    QVERIFY2(outStart.isEmpty() ? out.isEmpty() : out.startsWith(outStart), qPrintable(out));
    if (option.endsWith(QStringLiteral("h")) || option.endsWith(QStringLiteral("help")))
      QVERIFY2(out.contains(SettingsPath()), qPrintable(out));  // where this user's settings live
    QString err = QString::fromUtf8(second.readAllStandardError());
    if (!errors.isEmpty()) err = err.mid(err.indexOf(QStringLiteral("korvalen-player:")));  // after Qt's own notes
    QCOMPARE(err, errors);

    QCOMPARE(running.state(), QProcess::Running);
    QVERIFY(Answers());
    StopWith(running, SIGTERM);
  }

  // After "--" every argument is a file name, also those that Qt would take
  // for its options: the player starts with them as rows, its window the
  // right way round, and closes as ever.
  void namesLikeQtOptionsAfterDoubleDash() {
    QProcess player;
    Start(player, {QStringLiteral("--"), QStringLiteral("-platform"), QStringLiteral("x.mod"),
                   QStringLiteral("-display"), QStringLiteral(":99"), QStringLiteral("-style"), QStringLiteral("y.mod"),
                   QStringLiteral("-session"), QStringLiteral("s.mod"), QStringLiteral("-reverse")});
    WaitUntilListening(player);
    StopWith(player, SIGTERM);
  }

  // A player killed with SIGKILL leaves its private folder behind; the next
  // start takes it away.
  void aKilledPlayersFolderGoesAtTheNextStart() {
    const auto entries = [this] { return QDir(Temporary()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries); };
    // The socket answers before the window and its folder exist: wait for
    // the folder, not for the socket.
    QProcess killed;
    Start(killed);
    QTRY_COMPARE_WITH_TIMEOUT(entries().size(), 1, SafetyMs);
    ::kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(SafetyMs));
    const QStringList left = entries();
    QCOMPARE(left.size(), 1);

    QProcess next;
    Start(next);
    WaitUntilListening(next);
    QTRY_VERIFY_WITH_TIMEOUT(!entries().contains(left.front()) && entries().size() == 1, SafetyMs);
    StopWith(next, SIGTERM);
    QVERIFY(QDir(Temporary()).isEmpty());
  }

  // A crashed player leaves its socket file behind; the next start must not
  // take it for a running player.
  void staleSocketDoesNotBlockAStart() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(SocketPath());
    QFile::remove(SocketPath());  // what an earlier failed case may have left
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()) + 1);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::close(fd);
    QVERIFY(QFile::exists(SocketPath()));
    QVERIFY(!Answers());

    QProcess player;
    Start(player);
    WaitUntilListening(player);
    StopWith(player, SIGTERM);
  }
};

}  // namespace

// The windows belong to the child processes; this one needs only a QCoreApplication for QProcess
// and QLocalSocket.
QTEST_GUILESS_MAIN(PlayerProcessTest)
#include "player_process_test.moc"
