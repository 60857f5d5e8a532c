// The running player under what a desktop and its files may do to it: a
// signal while a box of the start is open, Quit with error boxes pending,
// desktop calls that would open a box, play lists that never end or never
// answer, a module file too large to be real. Each case ends with Quit or a
// signal, and the player must end cleanly: exit code 0, its private folder
// gone, and the desktop's calls answered at once all along.
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "../support/ModuleFixtures.h"
#include "../support/PackageFixtures.h"
#include "PlayerHome.h"
#include "PrivateBus.h"

namespace {

constexpr int SafetyMs = 30000;
// A call that the player does not answer within this long waits for
// something it should not wait for (a box, a file that never ends).
constexpr int AnswerMs = 5000;
using fixtures::PrivateBus;

class HostileProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  PrivateBus bus_{QStringLiteral("hostile")};

  QString File(const QString& name) const { return home_.Path(name); }
  std::string FileBytes(const QString& name) const { return QFile::encodeName(File(name)).toStdString(); }
  QString Url(const QString& name) const { return QUrl::fromLocalFile(File(name)).toString(QUrl::FullyEncoded); }

  void Start(QProcess& player, const QStringList& arguments, const QString& soundDriver = QStringLiteral("dummy")) {
    QProcessEnvironment environment = home_.Environment(bus_.Address());
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), soundDriver);
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), arguments);
  }

  // The player's answer to a call, within AnswerMs.
  bool Answers(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    return bus_.Call(interface, method, arguments, AnswerMs).type() == QDBusMessage::ReplyMessage;
  }
  QString Status() {
    return bus_.Property(PrivateBus::PlayerInterface, QStringLiteral("PlaybackStatus"), AnswerMs).toString();
  }

  // The player ends by itself, cleanly: exit code 0, no private folder.
  void EndsCleanly(QProcess& player) {
    QVERIFY2(player.waitForFinished(SafetyMs), "the player did not end");
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(QDir(home_.Temporary()).isEmpty());
  }
  void Quit(QProcess& player) {
    QVERIFY(Answers(PrivateBus::RootInterface, QStringLiteral("Quit")));
    EndsCleanly(player);
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Make());
    QVERIFY(home_.WriteStartSettings());
    QVERIFY2(bus_.Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    fixtures::writeModule(FileBytes(QStringLiteral("tiny.mod")), fixtures::tinyMod("tiny"));
    fixtures::PackageLayout layout;
    layout.module = fixtures::tinyMod("in the package");
    fixtures::Package broken = fixtures::buildPackage(layout);
    fixtures::setLE32(broken.bytes, fixtures::PackageImportOffsetAt, std::uint32_t(broken.bytes.size() + 100));
    fixtures::writeModule(FileBytes(QStringLiteral("broken.umx")), broken.bytes);
    // Lists that never end or never answer, and a module too large to be
    // real (sparse: it takes no room on the disk).
    QCOMPARE(::mkfifo(FileBytes(QStringLiteral("fifo.m3u")).c_str(), 0600), 0);
    QCOMPARE(::symlink("/dev/zero", FileBytes(QStringLiteral("zero.m3u")).c_str()), 0);
    QFile big(File(QStringLiteral("big.mod")));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(2) << 30));
  }

  void cleanup() {
    // A case that failed may leave its player: it must not hold the bus name.
    QTRY_VERIFY_WITH_TIMEOUT(!bus_.PlayerRegistered(), SafetyMs);
  }

  // With no sound device the start tells so in a box, once the window
  // shows; a signal then closes the box and ends the program.
  void signalWithAStartBoxOpen_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }
  void signalWithAStartBoxOpen() {
    QFETCH(int, signal);
    QProcess player;
    Start(player, {}, QStringLiteral("no-such-driver"));
    QVERIFY(player.waitForStarted(SafetyMs));
    // The private folder is made before the sound device is tried.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(home_.Temporary()).isEmpty(), SafetyMs);
    QTest::qWait(300);
    QCOMPARE(::kill(pid_t(player.processId()), signal), 0);
    EndsCleanly(player);
  }

  // Two error boxes open, one over the other (a list that is not there, a
  // broken package, both through the desktop's controls); Quit closes them
  // and the program, and nothing that the closed boxes let go on starts.
  void quitWithErrorBoxesPending() {
    QProcess player;
    Start(player, {File(QStringLiteral("tiny.mod"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("OpenUri"), {Url(QStringLiteral("missing.m3u"))}));
    QCOMPARE(Status(), QStringLiteral("Stopped"));  // answered with the box open
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("OpenUri"), {Url(QStringLiteral("broken.umx"))}));
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    Quit(player);
  }

  // Play on a broken package opens an error box; the call is answered at
  // once, and the status says that nothing plays.
  void playOnABrokenPackageAnswersAtOnce() {
    QProcess player;
    Start(player, {File(QStringLiteral("broken.umx"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("Play")));
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("Play")));  // again, over the box
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    QCOMPARE(::kill(pid_t(player.processId()), SIGTERM), 0);
    EndsCleanly(player);
  }

  // A list that never ends (/dev/zero) or never answers (a named pipe) on
  // the command line, and then through the desktop's controls: each is a
  // list that cannot be opened; the window comes up and answers all along.
  void listsThatNeverEnd_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("named pipe") << QStringLiteral("fifo.m3u");
    QTest::newRow("/dev/zero") << QStringLiteral("zero.m3u");
  }
  void listsThatNeverEnd() {
    QFETCH(QString, list);
    QProcess player;
    Start(player, {File(list), File(QStringLiteral("tiny.mod"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("OpenUri"), {Url(list)}));
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    Quit(player);
  }

  // Something else than a regular file where the settings file belongs (a
  // named pipe that no one writes, maybe behind a link): --help answers, the
  // player starts with its defaults, a signal ends it, and the thing in the
  // file's place is left as it was. (No link to a device here: a player that
  // saved its settings through it, run as root, would replace the device.)
  void settingsFileThatIsNoFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << QStringLiteral("fifo");
    QTest::newRow("link to a named pipe") << QStringLiteral("link");
    QTest::newRow("lock file a named pipe") << QStringLiteral("lock");
  }
  void settingsFileThatIsNoFile() {
    QFETCH(QString, kind);
    const QString settings = home_.SettingsPath();
    const QString lock = settings + QStringLiteral(".lock");
    const std::string odd = QFile::encodeName(kind == QStringLiteral("lock") ? lock : settings).toStdString();
    QVERIFY(kind == QStringLiteral("lock") || QFile::remove(settings));
    const std::string pipe = QFile::encodeName(File(QStringLiteral("settings-pipe"))).toStdString();
    if (kind == QStringLiteral("link")) {
      QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
      QCOMPARE(::symlink(pipe.c_str(), odd.c_str()), 0);
    } else {
      QCOMPARE(::mkfifo(odd.c_str(), 0600), 0);
    }
    struct Restore {
      std::string odd, pipe;
      const fixtures::PlayerHome& home;
      ~Restore() {
        ::unlink(odd.c_str());
        ::unlink(pipe.c_str());
        home.WriteStartSettings();
      }
    } restore{odd, pipe, home_};

    QProcess help;
    Start(help, {QStringLiteral("--help")});
    QVERIFY2(help.waitForFinished(AnswerMs), "--help waits");
    QCOMPARE(help.exitCode(), 0);

    QProcess player;
    Start(player, {File(QStringLiteral("tiny.mod"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    QCOMPARE(::kill(pid_t(player.processId()), SIGTERM), 0);
    EndsCleanly(player);
    struct stat st {};
    QCOMPARE(::lstat(odd.c_str(), &st), 0);
    QVERIFY(kind == QStringLiteral("link") ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
  }

  // A module file of 2 GB is refused without being read: the player
  // answers at once and ends cleanly.
  void aModuleTooLargeToBeReal() {
    QProcess player;
    Start(player, {});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("OpenUri"), {Url(QStringLiteral("big.mod"))}));
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    QVERIFY(Answers(PrivateBus::PlayerInterface, QStringLiteral("Play")));
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    QCOMPARE(::kill(pid_t(player.processId()), SIGTERM), 0);
    EndsCleanly(player);
  }
};

}  // namespace

QTEST_GUILESS_MAIN(HostileProcessTest)
#include "hostile_process_test.moc"
