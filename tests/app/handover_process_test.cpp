// Later starts of the player program hand their files to the one that runs:
// the running player's list (seen over MPRIS on a bus of the test's own)
// gets them and plays the first, or plays on with --enqueue; clients that
// are no real start (junk, endless lines, floods of connections, requests
// cut short or stalled) change nothing, and a start whose request is never
// answered ends with an error instead of waiting for ever.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/AudioFixtures.h"
#include "PlayerHome.h"
#include "PrivateBus.h"

namespace {

constexpr int SafetyMs = 30000;
constexpr int AnswerMs = 5000;
using fixtures::PrivateBus;
const QString TrackList = QStringLiteral("org.mpris.MediaPlayer2.TrackList");

// A connection of the test's own to the player's socket; -1 when refused.
int ConnectTo(const QString& path, bool blocking = false) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Sends what the player takes of `bytes` before it stops reading.
void SendWhatGoes(int fd, const QByteArray& bytes) {
  qsizetype at = 0;
  while (at < bytes.size()) {
    pollfd entry{fd, POLLOUT, 0};
    if (::poll(&entry, 1, AnswerMs) <= 0 || (entry.revents & (POLLERR | POLLHUP))) return;
    const ssize_t sent = ::send(fd, bytes.constData() + at, std::size_t(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return;
    if (sent > 0) at += sent;
  }
}

// What the player sends before it closes the connection; "(open)" when it
// keeps it open longer than `ms`.
QByteArray AnswerUntilClosed(int fd, int ms) {
  QByteArray answer;
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, ms) <= 0) return "(open)";
    char block[4096];
    const ssize_t got = ::recv(fd, block, sizeof block, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return answer;
    if (got > 0) answer.append(block, got);
  }
}

class HandoverProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  PrivateBus bus_{QStringLiteral("handover")};

  QString File(const QString& name) const { return home_.Path(name); }
  QString Url(const QString& name) const { return QUrl::fromLocalFile(File(name)).toString(QUrl::FullyEncoded); }
  QString SocketPath() const { return home_.Runtime() + QStringLiteral("/korvalen-player.socket"); }
  void Tone(const QString& name, int seconds) {
    fixtures::writeToneWav(QFile::encodeName(File(name)).toStdString(), 44100, 2, SF_FORMAT_PCM_16,
                           std::size_t(seconds) * 44100);
  }

  void Start(QProcess& player, const QStringList& arguments) {
    player.setProcessEnvironment(home_.Environment(bus_.Address()));
    player.setWorkingDirectory(home_.Path(QString()));
    player.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), arguments);
  }
  // A later start: it must end by itself; its exit code.
  int LaterStart(const QStringList& arguments, QByteArray* err = nullptr) {
    QProcess later;
    Start(later, arguments);
    if (!later.waitForFinished(SafetyMs)) {
      later.kill();
      later.waitForFinished();
      return -1;
    }
    if (err) *err = later.readAllStandardError();
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
  }

  QString Status() {
    return bus_.Property(PrivateBus::PlayerInterface, QStringLiteral("PlaybackStatus"), AnswerMs).toString();
  }
  QString PlayingUrl() {
    const QVariantMap metadata =
        qdbus_cast<QVariantMap>(bus_.Property(PrivateBus::PlayerInterface, QStringLiteral("Metadata"), AnswerMs));
    return metadata.value(QStringLiteral("xesam:url")).toString();
  }
  // The addresses of the list's rows, in order.
  QStringList Rows() {
    const auto tracks = qdbus_cast<QList<QDBusObjectPath>>(bus_.Property(TrackList, QStringLiteral("Tracks"), AnswerMs));
    if (tracks.isEmpty()) return {};
    const QDBusMessage reply =
        bus_.Call(TrackList, QStringLiteral("GetTracksMetadata"), {QVariant::fromValue(tracks)}, AnswerMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return {QStringLiteral("(no answer)")};
    const QDBusArgument array = reply.arguments().value(0).value<QDBusArgument>();
    QStringList urls;
    array.beginArray();
    while (!array.atEnd()) {
      QVariantMap row;
      array >> row;
      urls << row.value(QStringLiteral("xesam:url")).toString();
    }
    array.endArray();
    return urls;
  }
  void Quit(QProcess& player) {
    QCOMPARE(bus_.Call(PrivateBus::RootInterface, QStringLiteral("Quit"), {}, AnswerMs).type(),
             QDBusMessage::ReplyMessage);
    QVERIFY2(player.waitForFinished(SafetyMs), "the player did not end");
    QCOMPARE(player.exitCode(), 0);
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Make());
    QVERIFY(home_.WriteStartSettings());
    QVERIFY2(bus_.Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    for (const char* name : {"a.wav", "b.wav", "c d#1.wav", "e.wav", "f.wav"}) Tone(QString::fromLatin1(name), 20);
    QVERIFY(QDir().mkpath(File(QStringLiteral("folder"))));
    Tone(QStringLiteral("folder/2.wav"), 20);
    Tone(QStringLiteral("folder/10.wav"), 20);
  }

  void cleanup() { QTRY_VERIFY_WITH_TIMEOUT(!bus_.PlayerRegistered(), SafetyMs); }

  // "Open with" plays what it hands over (a relative name made absolute in
  // the later start's folder, a file:// address with escapes, a folder walked
  // in the names' order), leaving out an address of another scheme;
  // --enqueue adds and lets the song play on.
  void laterStartsHandTheirFilesOver() {
    QProcess player;
    Start(player, {File(QStringLiteral("a.wav"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(Rows(), QStringList{Url(QStringLiteral("a.wav"))}, SafetyMs);
    QCOMPARE(Status(), QStringLiteral("Stopped"));

    QByteArray err;
    QCOMPARE(LaterStart({QStringLiteral("b.wav"), Url(QStringLiteral("c d#1.wav")),
                         QStringLiteral("https://example.org/x.wav")},
                        &err),
             0);
    QVERIFY2(err.contains("https://example.org/x.wav"), err.constData());
    QTRY_COMPARE_WITH_TIMEOUT(Rows(),
                              (QStringList{Url(QStringLiteral("a.wav")), Url(QStringLiteral("b.wav")),
                                           Url(QStringLiteral("c d#1.wav"))}),
                              SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(PlayingUrl(), Url(QStringLiteral("b.wav")), SafetyMs);
    QCOMPARE(Status(), QStringLiteral("Playing"));

    QCOMPARE(LaterStart({QStringLiteral("--enqueue"), File(QStringLiteral("e.wav"))}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Rows().size(), 4, SafetyMs);
    QCOMPARE(Rows().last(), Url(QStringLiteral("e.wav")));
    QTest::qWait(300);
    QCOMPARE(PlayingUrl(), Url(QStringLiteral("b.wav")));
    QCOMPARE(Status(), QStringLiteral("Playing"));

    // The folder's songs come in their natural order, before the file after it.
    QCOMPARE(LaterStart({QStringLiteral("folder"), QStringLiteral("f.wav")}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Rows().mid(4),
                              (QStringList{Url(QStringLiteral("folder/2.wav")), Url(QStringLiteral("folder/10.wav")),
                                           Url(QStringLiteral("f.wav"))}),
                              SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(PlayingUrl(), Url(QStringLiteral("folder/2.wav")), SafetyMs);

    // No files: the window only comes forward.
    QCOMPARE(LaterStart({}), 0);
    QCOMPARE(Rows().size(), 7);
    Quit(player);
  }

  // Clients on the socket that are no real start; afterwards the player
  // still takes a handover, and its list holds only what that gave.
  void clientsThatAreNoStart() {
    QProcess player;
    Start(player, {});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    const QString socket = SocketPath();
    const QByteArray play = "korvalen-player 1 play\n";
    const QByteArray real = QFile::encodeName(File(QStringLiteral("a.wav")));

    // Each of these is dropped without an answer.
    const QList<QByteArray> junk = {
        QByteArray("GET / HTTP/1.0\r\n\r\n\0\xff", 20),
        play + "name /" + QByteArray(10 << 20, 'a'),
        play + "name " + real + "\n\x01\x02 junk\nend\n",
        "korvalen-player 1 raise\nname " + real + "\nend\n",
    };
    for (const QByteArray& bytes : junk) {
      const int fd = ConnectTo(socket);
      QVERIFY(fd >= 0);
      SendWhatGoes(fd, bytes);
      QCOMPARE(AnswerUntilClosed(fd, SafetyMs), QByteArray());
      ::close(fd);
    }

    // Half a request, then nothing.
    const int stalled = ConnectTo(socket);
    QVERIFY(stalled >= 0);
    const auto closeStalled = qScopeGuard([&] { ::close(stalled); });
    SendWhatGoes(stalled, play + "name " + real + "\nna");

    // Thousands of connections at once: opened and closed, then opened and
    // held (those the queue takes) until the flood is over.
    rlimit files{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    for (int i = 0; i < 3000; ++i)
      if (const int fd = ConnectTo(socket); fd >= 0) ::close(fd);
    std::vector<int> held;
    for (int i = 0; i < 2000; ++i)
      if (const int fd = ConnectTo(socket); fd >= 0) held.push_back(fd);
    QVERIFY(!held.empty());
    QCOMPARE(Status(), QStringLiteral("Stopped"));  // answered all along
    for (const int fd : held) ::close(fd);

    QCOMPARE(LaterStart({File(QStringLiteral("b.wav"))}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(PlayingUrl(), Url(QStringLiteral("b.wav")), SafetyMs);
    QCOMPARE(Rows(), QStringList{Url(QStringLiteral("b.wav"))});

    // The stalled client's time runs out: it goes, and its name with it.
    QCOMPARE(AnswerUntilClosed(stalled, SafetyMs), QByteArray());
    QCOMPARE(Rows(), QStringList{Url(QStringLiteral("b.wav"))});
    Quit(player);
  }

  // Something listens on the socket but never answers: a later start ends
  // with an error in a few seconds, and starts no player of its own.
  void aSocketThatNeverAnswers() {
    const QByteArray name = QFile::encodeName(SocketPath());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listening >= 0);
    const auto done = qScopeGuard([&] {
      ::close(listening);
      ::unlink(name.constData());
    });
    ::unlink(name.constData());  // what a player of a failed case left
    QCOMPARE(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(listening, 16), 0);

    QByteArray err;
    QCOMPARE(LaterStart({File(QStringLiteral("a.wav"))}, &err), 1);
    QVERIFY2(err.contains("did not answer"), err.constData());
    QVERIFY(!bus_.PlayerRegistered());
    struct stat st {};
    QCOMPARE(::lstat(name.constData(), &st), 0);  // left where it was
  }
};

}  // namespace

QTEST_GUILESS_MAIN(HandoverProcessTest)
#include "handover_process_test.moc"
