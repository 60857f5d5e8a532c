// One player per user through the local socket, and SIGTERM / SIGINT turned
// into a quit request. XDG_RUNTIME_DIR points at a temporary folder for the
// whole program, so the user's own player socket is never touched.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include "LocalFile.h"
#include "QuitSignals.h"
#include "SingleInstance.h"

namespace app {
// For Qt Test's messages.
char* toString(const Handover& request) {
  QByteArray text = QByteArray::number(int(request.kind));
  for (const std::string& name : request.names) text += " '" + QByteArray::fromStdString(name) + '\'';
  return qstrdup(text.constData());
}
}  // namespace app

namespace {

using app::QuitSignals;
using app::SingleInstance;

// Upper limit for a wait, not a delay: each wait that uses it returns as soon as its condition
// holds, so only a failing test spends the full 20 seconds.
constexpr int kSafetyMs = 20000;

using Start = SingleInstance::Start;
using app::Handover;
using Kind = Handover::Kind;

// A later start made on another thread, while this thread's event loop keeps
// running so that a listening instance here can answer it. Empty when the
// start did not finish; true when it handed its request over.
std::optional<bool> StartOnOtherThread(const Handover& request = {}) {
  auto started = std::async(std::launch::async, [request] {
    SingleInstance later;
    return later.HandOver(request) == Start::HandedOver;
  });
  const bool done = QTest::qWaitFor(
      [&] { return started.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      kSafetyMs);
  if (!done) return std::nullopt;
  return started.get();
}

// What a crashed instance leaves: a bound socket file nobody listens on.
bool LeaveStaleSocket(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name needs room for its terminating zero, which the zeroed address supplies. With a
  // sun_path of 108 bytes, 107 bytes of name still fit and 108 are refused.
  if (size_t(name.size()) >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // bind() creates the file and close() does not unlink it, so after this function the path still
  // exists while a connection to it is refused.
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

bool IsSocketFile(const QString& path) {
  // lstat looks at the entry itself, so a symbolic link to a socket does not count, and a missing
  // path gives false.
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Sets an environment variable for a while; the old value (or none) comes
// back when this goes.
class EnvironmentSetting {
 public:
  explicit EnvironmentSetting(const char* name)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
  ~EnvironmentSetting() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }
  EnvironmentSetting(const EnvironmentSetting&) = delete;
  EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Written inside a signal handler, so it has the one plain integer type the C standard allows for
// that. raise() returns after the handler has run, which lets a test read the count at once.
volatile sig_atomic_t ownHandlerCalls = 0;
extern "C" void OwnHandler(int) { ownHandlerCalls = ownHandlerCalls + 1; }

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstanceTest(QString runtimeDir) : runtimeDir_(std::move(runtimeDir)) {}

 private slots:
  void cleanup() {
    // Whatever a test put at the socket's place goes before the next one.
    const QString path = SingleInstance::SocketPath();
    // remove() unlinks a socket or a regular file but fails on a folder, which the next line
    // handles. Neither result is checked, because usually there is nothing left to delete.
    QFile::remove(path);
    QDir(path).removeRecursively();
  }

  void socketPath_data() {
    QTest::addColumn<QByteArray>("runtime");
    QTest::addColumn<bool>("runtimeSet");
    // What the temporary folder is: "private", "missing", "open" (to all,
    // without the sticky bit), "taken" (a link at the user's folder's name)
    // or "pipe" (a named pipe there).
    QTest::addColumn<QString>("tmp");
    // "<tmp>" and "<cache>" stand for the folders the row sets.
    QTest::addColumn<QString>("expected");
    const QString inTmp = QStringLiteral("<tmp>/korvalen-runtime-%1/korvalen-player.socket").arg(::getuid());
    const QString inCache = QStringLiteral("<cache>/korvalen/runtime/korvalen-player.socket");
    QTest::newRow("runtime folder") << QByteArray("/run/user/4711") << true << "private"
                                    << QStringLiteral("/run/user/4711/korvalen-player.socket");
    QTest::newRow("runtime folder with slash")
        << QByteArray("/run/user/4711/") << true << "private"
        << QStringLiteral("/run/user/4711/korvalen-player.socket");
    QTest::newRow("unset") << QByteArray() << false << "private" << inTmp;
    QTest::newRow("empty") << QByteArray("") << true << "private" << inTmp;
    QTest::newRow("relative") << QByteArray("run/user") << true << "private" << inTmp;
    QTest::newRow("unset, temp folder missing")
        << QByteArray() << false << "missing"
        << QStringLiteral("/tmp/korvalen-runtime-%1/korvalen-player.socket").arg(::getuid());
    QTest::newRow("unset, temp folder open to all") << QByteArray() << false << "open" << inCache;
    QTest::newRow("unset, a link at the folder's name") << QByteArray() << false << "taken" << inCache;
    QTest::newRow("unset, a named pipe at the folder's name") << QByteArray() << false << "pipe" << inCache;
  }

  void socketPath() {
    QFETCH(QByteArray, runtime);
    QFETCH(bool, runtimeSet);
    QFETCH(QString, tmp);
    QFETCH(QString, expected);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const EnvironmentSetting tmpSetting("TMPDIR"), cacheSetting("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString tmpPath = tmp == QLatin1String("missing") ? home.path() + QStringLiteral("/missing")
                                                             : QFileInfo(home.path()).canonicalFilePath();
    const QString own = tmpPath + QStringLiteral("/korvalen-runtime-%1").arg(::getuid());
    if (tmp == QLatin1String("open")) QVERIFY(QFile::setPermissions(tmpPath, QFileDevice::Permissions(0x7777)));
    if (tmp == QLatin1String("taken")) QVERIFY(QFile::link(home.path(), own));
    if (tmp == QLatin1String("pipe")) QCOMPARE(::mkfifo(QFile::encodeName(own).constData(), 0600), 0);
    expected.replace(QStringLiteral("<tmp>"), tmpPath);
    expected.replace(QStringLiteral("<cache>"), home.path() + QStringLiteral("/cache"));
    qputenv("TMPDIR", QFile::encodeName(tmpPath));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    if (runtimeSet)
      qputenv("XDG_RUNTIME_DIR", runtime);
    else
      qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstance::SocketPath(), expected);
  }

  // Without a runtime folder the socket and its lock are in a folder of this
  // user's own, which no one else can swap; whatever someone else has put at
  // its name in the temporary folder (a link, a named pipe) turns the check
  // neither off nor slow: the starts find each other in the cache folder.
  void withoutARuntimeFolder_data() {
    QTest::addColumn<QString>("squat");
    QTest::newRow("nothing in the way") << QString();
    QTest::newRow("a link at the folder's name") << QStringLiteral("link");
    QTest::newRow("a named pipe at the folder's name") << QStringLiteral("pipe");
    // Another user's folders at every name a socket of this user's might
    // have in the temporary folder, and a named pipe at its lock's name.
    QTest::newRow("another user's folders") << QStringLiteral("others");
  }
  void withoutARuntimeFolder() {
    QFETCH(QString, squat);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const EnvironmentSetting tmpSetting("TMPDIR"), cacheSetting("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
    QTemporaryDir home, elsewhere;
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    const QString own = home.path() + QStringLiteral("/korvalen-runtime-%1").arg(::getuid());
    if (squat == QLatin1String("link")) QVERIFY(QFile::link(elsewhere.path(), own));
    if (squat == QLatin1String("pipe")) QCOMPARE(::mkfifo(QFile::encodeName(own).constData(), 0600), 0);
    if (squat == QLatin1String("others")) {
      if (::geteuid() != 0) QSKIP("only root can make folders of another user's");
      const QString plain = home.path() + QStringLiteral("/korvalen-player-%1.socket").arg(::getuid());
      for (const QString& folder : {own, plain}) {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
      }
      QCOMPARE(::mkfifo(QFile::encodeName(plain + QStringLiteral(".lock")).constData(), 0666), 0);
    }

    const QString path = SingleInstance::SocketPath();
    {
      SingleInstance first;
      QSignalSpy activations(&first, &SingleInstance::handedOver);
      QCOMPARE(first.HandOver({}), Start::Alone);
      first.Accept();
      QVERIFY(IsSocketFile(path));
      const QFileDevice::Permissions others(0x0077);  // the group's and the others'
      QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & others, QFileDevice::Permissions());
      const auto later = StartOnOtherThread();
      QVERIFY(later.has_value());
      QVERIFY(*later);
      QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 1, kSafetyMs);
    }
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(QDir(elsewhere.path()).isEmpty());  // nothing was made through the link
  }

  // Confirms the premise of the tests below: the path they use lies inside the folder that main()
  // created.
  void runtimeFolderOfThisProgram() {
    QCOMPARE(SingleInstance::SocketPath(), runtimeDir_ + QStringLiteral("/korvalen-player.socket"));
  }

  void laterStartsActivateTheFirst() {
    const QString path = SingleInstance::SocketPath();
    {
      SingleInstance first;
      QSignalSpy activations(&first, &SingleInstance::handedOver);
      QCOMPARE(first.HandOver({}), Start::Alone);
      first.Accept();
      QVERIFY(IsSocketFile(path));
      QVERIFY(activations.isEmpty());

      // Same thread: the first cannot answer while the second waits. The
      // second gives up and says so, and the first still gets the request
      // that went out.
      SingleInstance second;
      QCOMPARE(second.HandOver({}), Start::NoAnswer);
      QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 1, kSafetyMs);

      for (int start = 2; start <= 3; ++start) {
        const auto later = StartOnOtherThread();
        QVERIFY(later.has_value());
        QVERIFY(*later);
        QTRY_COMPARE_WITH_TIMEOUT(activations.size(), start, kSafetyMs);
      }
      QCoreApplication::processEvents();
      QCOMPARE(activations.size(), 3);
    }
    // Closing takes the socket file (and the start lock) away.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".lock")));
  }

  void leftoverAtTheSocketPath_data() {
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<bool>("guarded");
    QTest::newRow("socket of a crashed instance") << QStringLiteral("socket") << true;
    QTest::newRow("regular file") << QStringLiteral("file") << true;
    // Cannot be removed: the start goes on, only without the guard.
    QTest::newRow("folder with content") << QStringLiteral("folder") << false;
  }

  void leftoverAtTheSocketPath() {
    QFETCH(QString, leftover);
    QFETCH(bool, guarded);
    const QString path = SingleInstance::SocketPath();
    if (leftover == QLatin1String("socket")) {
      QVERIFY(LeaveStaleSocket(path));
      QVERIFY(IsSocketFile(path));
    } else if (leftover == QLatin1String("file")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a socket\n");
    } else {
      QVERIFY(QDir().mkpath(path));
      QFile inside(path + QStringLiteral("/keep"));
      QVERIFY(inside.open(QIODevice::WriteOnly));
    }

    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::handedOver);
    QCOMPARE(first.HandOver({}), Start::Alone);
    first.Accept();
    QCOMPARE(IsSocketFile(path), guarded);

    const auto later = StartOnOtherThread();
    QVERIFY(later.has_value());
    QCOMPARE(*later, guarded);
    if (guarded) QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 1, kSafetyMs);
    if (!guarded) QVERIFY(QFileInfo(path).isDir());
  }

  // A later start that comes while the window is still being made waits in
  // the socket's queue until the instance accepts: its request is then
  // taken and told, not answered and lost.
  void laterStartWaitsForAccept() {
    SingleInstance first;
    QSignalSpy told(&first, &SingleInstance::handedOver);
    QCOMPARE(first.HandOver({}), Start::Alone);
    const Handover request{Kind::Play, {"/music/waited.mod"}};
    auto later = std::async(std::launch::async, [request] {
      SingleInstance second;
      return second.HandOver(request);
    });
    QTest::qWait(300);
    QCOMPARE(told.size(), 0);
    QVERIFY(later.wait_for(std::chrono::seconds(0)) != std::future_status::ready);
    first.Accept();
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, kSafetyMs);
    QCOMPARE(told[0][0].value<Handover>().names, request.names);
    QVERIFY(QTest::qWaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            kSafetyMs));
    QCOMPARE(later.get(), Start::HandedOver);
  }

  // Connections that only wait, more of them than the descriptors allow:
  // the instance holds a few of them at a time (the others wait in the
  // queue), rests while the system has no descriptor to give rather than
  // trying again and again, and a real start still gets through once the
  // waiting ones have gone.
  void connectionsBeyondTheDescriptors() {
    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::handedOver);
    QCOMPARE(first.HandOver({}), Start::Alone);
    first.Accept();
    QSocketNotifier* acceptor = first.findChild<QSocketNotifier*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(acceptor);
    int woken = 0;
    connect(acceptor, &QSocketNotifier::activated, this, [&] { ++woken; });

    // The waiting connections come from another process, whose descriptors
    // are its own.
    const QByteArray path = QFile::encodeName(SingleInstance::SocketPath());
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t waiting = ::fork();
    QVERIFY(waiting >= 0);
    if (waiting == 0) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
      for (int i = 0; i < 40; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      }
      if (::write(ready[1], "+", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    QCOMPARE(::read(ready[0], &answer, 1), ssize_t(1));
    ::close(ready[0]);
    const auto killWaiting = qScopeGuard([&] {
      ::kill(waiting, SIGKILL);
      ::waitpid(waiting, nullptr, 0);
    });

    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    rlimit old {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const qsizetype before = openDescriptors();
    rlimit scarce = old;
    scarce.rlim_cur = rlim_t(before) + 2;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
    QTest::qWait(1000);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &old), 0);
    QVERIFY2(woken < 50, qPrintable(QString::number(woken) + QStringLiteral(" wake-ups in a second")));

    // With descriptors to spare, a few connections are held, not all.
    QTest::qWait(300);
    QVERIFY2(openDescriptors() - before <= 10, qPrintable(QString::number(openDescriptors() - before)));

    ::kill(waiting, SIGKILL);
    ::waitpid(waiting, nullptr, 0);
    const auto later = StartOnOtherThread();
    QVERIFY(later.has_value());
    QVERIFY(*later);
    QTRY_COMPARE_WITH_TIMEOUT(activations.size(), 1, kSafetyMs);
  }

  // One request per connection, taken whole or not at all: the instance
  // answers "ok" and closes; junk, a line over its limit, a request cut
  // short or one that stalls changes nothing and the connection goes.
  void requestsOnTheConnection_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("closeAfter");  // the client closes after its chunks
    QTest::addColumn<QList<Handover>>("handed");
    using Chunks = QList<QByteArray>;
    using Handed = QList<Handover>;
    const QByteArray play = "korvalen-player 1 play\n";
    QTest::newRow("raise") << Chunks{"korvalen-player 1 raise\nend\n"} << false << Handed{{Kind::Raise, {}}};
    QTest::newRow("play in pieces, escapes decoded")
        << Chunks{"korvalen-pl", "ayer 1 play\nname /a", "%0Ab%25.mp3\nname file:///c%2520d.wav\nen", "d\n"} << false
        << Handed{{Kind::Play, {"/a\nb%.mp3", "file:///c%20d.wav"}}};
    QTest::newRow("enqueue") << Chunks{"korvalen-player 1 enqueue\nname /x\nend\n"} << false
                             << Handed{{Kind::Enqueue, {"/x"}}};
    QTest::newRow("a second request on the connection is not read")
        << Chunks{"korvalen-player 1 raise\nend\n" + play + "name /x\nend\n"} << false
        << Handed{{Kind::Raise, {}}};
    QTest::newRow("junk line") << Chunks{"hello\n"} << false << Handed{};
    QTest::newRow("empty line") << Chunks{"\n"} << false << Handed{};
    QTest::newRow("the old request") << Chunks{"activate\n"} << false << Handed{};
    QTest::newRow("another version") << Chunks{"korvalen-player 2 play\nend\n"} << false << Handed{};
    QTest::newRow("header, then junk") << Chunks{play + "name /a\n", "\x01\x02junk\nend\n"} << false << Handed{};
    QTest::newRow("a name in a raise") << Chunks{"korvalen-player 1 raise\nname /a\nend\n"} << false << Handed{};
    QTest::newRow("carriage return in a name") << Chunks{play + "name /a\rb\nend\n"} << false << Handed{};
    QTest::newRow("bad escape") << Chunks{play + "name /a%zz\nend\n"} << false << Handed{};
    QTest::newRow("endless line") << Chunks{play + "name /" + QByteArray(64 << 10, 'a')} << false << Handed{};
    QTest::newRow("binary") << Chunks{QByteArray("\0\xff\n", 3)} << false << Handed{};
    QTest::newRow("no end line before the close") << Chunks{play + "name /a\n"} << true << Handed{};
    // Dropped when the client's time is up.
    QTest::newRow("half a request, then nothing") << Chunks{play + "name /a"} << false << Handed{};
  }

  void requestsOnTheConnection() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, closeAfter);
    QFETCH(QList<Handover>, handed);

    SingleInstance first;
    QSignalSpy spy(&first, &SingleInstance::handedOver);
    QCOMPARE(first.HandOver({}), Start::Alone);
    first.Accept();

    // A client that connects and stays silent blocks nobody.
    QLocalSocket silent;
    silent.connectToServer(SingleInstance::SocketPath());
    QVERIFY(silent.waitForConnected(kSafetyMs));

    QLocalSocket client;
    QByteArray received;
    connect(&client, &QLocalSocket::readyRead, this, [&] { received += client.readAll(); });
    client.connectToServer(SingleInstance::SocketPath());
    QVERIFY(client.waitForConnected(kSafetyMs));
    for (const QByteArray& chunk : chunks) {
      client.write(chunk);
      QVERIFY(client.waitForBytesWritten(kSafetyMs));
      QCoreApplication::processEvents();
    }
    if (closeAfter) {
      client.disconnectFromServer();
      QTest::qWait(200);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, kSafetyMs);
      received += client.readAll();
    }
    QCoreApplication::processEvents();
    QCOMPARE(received, handed.isEmpty() ? QByteArray() : QByteArray("ok\n"));
    QList<Handover> got;
    for (const QList<QVariant>& arguments : spy) got << qvariant_cast<Handover>(arguments.at(0));
    QCOMPARE(got, handed);

    // Whatever came before, a real start still gets through.
    const auto later = StartOnOtherThread({Kind::Play, {"/later.mp3"}});
    QVERIFY(later.has_value());
    QVERIFY(*later);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), handed.size() + 1, kSafetyMs);
    QCOMPARE(qvariant_cast<Handover>(spy.back().at(0)), (Handover{Kind::Play, {"/later.mp3"}}));
  }

  // More names than one request holds go in several, in order: the first
  // keeps the start's kind, the others only add.
  void manyNamesInSeveralRequests() {
    SingleInstance first;
    QSignalSpy spy(&first, &SingleInstance::handedOver);
    QCOMPARE(first.HandOver({}), Start::Alone);
    first.Accept();
    Handover request{Kind::Play, {}};
    for (int i = 0; i < 25'000; ++i) request.names.push_back("/music/song " + std::to_string(i) + ".mp3");
    const auto later = StartOnOtherThread(request);
    QVERIFY(later.has_value());
    QVERIFY(*later);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, kSafetyMs);
    std::vector<std::string> names;
    QList<Kind> kinds;
    for (const QList<QVariant>& arguments : spy) {
      const Handover part = qvariant_cast<Handover>(arguments.at(0));
      kinds << part.kind;
      names.insert(names.end(), part.names.begin(), part.names.end());
    }
    QCOMPARE(kinds, (QList<Kind>{Kind::Play, Kind::Enqueue, Kind::Enqueue}));
    QVERIFY(names == request.names);
  }

  // What a handed name means on this machine.
  void localFile_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("absolute path") << QByteArray("/m/a b.mp3") << true << QByteArray("/m/a b.mp3");
    QTest::newRow("path of any bytes") << QByteArray("/m/\xff\n%20") << true << QByteArray("/m/\xff\n%20");
    QTest::newRow("address") << QByteArray("file:///m/a%20b%23.mp3") << true << QByteArray("/m/a b#.mp3");
    QTest::newRow("address of bytes not UTF-8") << QByteArray("file:///m/caf%E9") << true << QByteArray("/m/caf\xe9");
    QTest::newRow("address in UTF-8") << QByteArray("file:///m/caf\xc3\xa9") << true << QByteArray("/m/caf\xc3\xa9");
    QTest::newRow("localhost") << QByteArray("file://localhost/m/a") << true << QByteArray("/m/a");
    QTest::newRow("scheme in capitals") << QByteArray("FILE:///m/a") << true << QByteArray("/m/a");
    QTest::newRow("another host") << QByteArray("file://elsewhere/m/a") << false << QByteArray();
    QTest::newRow("another scheme") << QByteArray("https://example.org/a.mp3") << false << QByteArray();
    QTest::newRow("relative") << QByteArray("m/a.mp3") << false << QByteArray();
    QTest::newRow("relative address") << QByteArray("file:m/a.mp3") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
    QTest::newRow("NUL in a path") << QByteArray("/m/a\0b", 6) << false << QByteArray();
    QTest::newRow("NUL escaped") << QByteArray("file:///m/a%00b") << false << QByteArray();
    QTest::newRow("query") << QByteArray("file:///m/a?b") << false << QByteArray();
    QTest::newRow("fragment") << QByteArray("file:///m/a#b") << false << QByteArray();
    QTest::newRow("address not UTF-8") << QByteArray("file:///m/\xff") << false << QByteArray();
  }
  void localFile() {
    QFETCH(QByteArray, name);
    QFETCH(bool, isFile);
    QFETCH(QByteArray, file);
    const std::optional<std::string> got = app::LocalFile(std::string_view(name.constData(), std::size_t(name.size())));
    QCOMPARE(got.has_value(), isFile);
    if (got) QCOMPARE(QByteArray::fromStdString(*got), file);
  }

  void quitSignals_data() {
    QTest::addColumn<QList<int>>("raised");
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
    QTest::newRow("SIGINT") << QList<int>{SIGINT};
    QTest::newRow("several before the loop runs") << QList<int>{SIGTERM, SIGINT, SIGTERM};
  }

  void quitSignals() {
    QFETCH(QList<int>, raised);
    QuitSignals quit;
    QSignalSpy spy(&quit, &QuitSignals::quitRequested);
    // All signals are raised before the event loop runs, and none may be merged: SIGTERM, SIGINT,
    // SIGTERM must give three quit requests.
    for (int sig : raised) QCOMPARE(::raise(sig), 0);
    // wait() counts only emissions from here on, so the first request has to come from the event
    // loop and not from inside raise().
    QVERIFY(spy.wait(kSafetyMs));
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), raised.size(), kSafetyMs);
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), raised.size());

    // And again, one at a time.
    for (int sig : raised) {
      const auto before = spy.size();
      QCOMPARE(::raise(sig), 0);
      QVERIFY(spy.wait(kSafetyMs));
      QCOMPARE(spy.size(), before + 1);
    }
  }

  void quitSignalsGiveTheHandlersBack() {
    struct sigaction own {}, saved[2];
    own.sa_handler = OwnHandler;
    sigemptyset(&own.sa_mask);
    QCOMPARE(::sigaction(SIGTERM, &own, &saved[0]), 0);
    QCOMPARE(::sigaction(SIGINT, &own, &saved[1]), 0);
    const auto restore = qScopeGuard([&] {
      ::sigaction(SIGTERM, &saved[0], nullptr);
      ::sigaction(SIGINT, &saved[1], nullptr);
    });
    ownHandlerCalls = 0;

    // The second round starts from whatever the first object put back, so a handler lost in either
    // round shows in the final count.
    for (int round = 0; round < 2; ++round) {
      QuitSignals quit;
      QSignalSpy spy(&quit, &QuitSignals::quitRequested);
      QCOMPARE(::raise(SIGINT), 0);
      QVERIFY(spy.wait(kSafetyMs));
      QCOMPARE(int(ownHandlerCalls), 0);
    }

    // Both objects are gone, so each signal must reach OwnHandler again: 0 + 1 + 1 = 2.
    QCOMPARE(::raise(SIGTERM), 0);
    QCOMPARE(::raise(SIGINT), 0);
    QCOMPARE(int(ownHandlerCalls), 2);
  }

 private:
  QString runtimeDir_;
};

// The variable has to be set before any SocketPath() call. The folder is declared first and
// therefore deleted last, after the test object and the application. The exit code is qExec's
// count of failures, zero when all passed.
int main(int argc, char** argv) {
  QTemporaryDir runtime;
  if (!runtime.isValid()) return 1;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  QCoreApplication application(argc, argv);
  SingleInstanceTest test(runtime.path());
  return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
