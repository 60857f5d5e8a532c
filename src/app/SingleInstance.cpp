#include "SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

namespace app {

namespace {

// A later start sends one line and waits for one byte back, so that it only
// ends once the running instance has the request.
constexpr char kRequest[] = "activate\n";
constexpr char kAck = '+';
// Longest line a client may send before the connection counts as junk.
constexpr qint64 kMaxRequest = 64;

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAckTimeoutMs = 1000;
// Every client is dropped after this: a real one is done in a moment, so
// this only ends connections that never say anything useful.
constexpr int kIdleClientMs = 10000;
// The lock next to the socket makes "look for a running instance, else
// listen" one step for starts that come at the same moment. Holding it takes
// at most the connect and the acknowledgement time-outs.
constexpr int kLockWaitMs = kConnectTimeoutMs + kAckTimeoutMs + 1000;

QString LockPath(const QString& socketPath) { return socketPath + QStringLiteral(".lock"); }

// Something at `path` that belongs to another user is neither trusted (it
// could pose as a running player) nor removable (sticky temp folder).
bool OwnedByOthers(const QString& path) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  return ::lstat(name.constData(), &st) == 0 && st.st_uid != ::getuid();
}

// True when something accepted the connection: a running instance, maybe a
// busy one that did not answer in time. The request is written either way.
bool AskRunningInstance(const QString& path) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(kConnectTimeoutMs)) return false;
  socket.write(kRequest, qint64(sizeof kRequest - 1));
  socket.flush();
  while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectTimeoutMs)) {
  }
  if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(kAckTimeoutMs)) {
    char reply = 0;
    if (!socket.getChar(&reply) || reply != kAck)
      qWarning("single instance: unexpected answer on %s", qUtf8Printable(path));
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kAckTimeoutMs);
  return true;
}

}  // namespace

QString SingleInstance::SocketPath() {
  // Only an absolute runtime folder counts; a relative one is ignored.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
    return QDir(runtime).filePath(QStringLiteral("korvalen-player.socket"));
  // tempPath() is empty when TMPDIR names a missing folder; a relative
  // socket path would differ from one working folder to the next.
  QString temp = QDir::tempPath();
  if (temp.isEmpty() || !QDir::isAbsolutePath(temp)) temp = QStringLiteral("/tmp");
  return QDir(temp).filePath(QStringLiteral("korvalen-player-%1.socket").arg(qulonglong(::getuid())));
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  if (!server_) return;
  // Closing removes the socket file by its name. Under the lock a later start
  // can neither find the old server half closed nor have its own fresh socket
  // removed by this close.
  QLockFile lock(LockPath(server_->fullServerName()));
  lock.tryLock(kLockWaitMs);
  server_->close();
  delete server_;
  server_ = nullptr;
}

bool SingleInstance::ActivateRunningInstance() {
  if (server_) return false;
  const QString path = SocketPath();

  QLockFile lock(LockPath(path));
  if (!lock.tryLock(kLockWaitMs))
    qWarning("single instance: %s stays locked, going on without it",
             qUtf8Printable(LockPath(path)));

  if (OwnedByOthers(path)) {
    qWarning("single instance: %s belongs to another user, running without single-instance check",
             qUtf8Printable(path));
    return false;
  }
  if (AskRunningInstance(path)) return true;

  // Nobody answers: nothing there, a socket a crashed instance left behind,
  // or some other file of this user's that is in the way.
  QLocalServer::removeServer(path);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    qWarning("single instance: cannot listen on %s: %s", qUtf8Printable(path),
             qUtf8Printable(server->errorString()));
    delete server;
    return false;
  }
  server_ = server;
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::AcceptClients);
  return false;
}

void SingleInstance::AcceptClients() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] { ReadRequests(client); });
    QTimer::singleShot(kIdleClientMs, client, [client] {
      client->abort();
      client->deleteLater();
    });
    if (client->bytesAvailable() > 0) ReadRequests(client);
  }
}

void SingleInstance::ReadRequests(QLocalSocket* client) {
  while (client->canReadLine()) {
    const QByteArray line = client->readLine(kMaxRequest + 1);
    if (line != kRequest) {
      client->abort();
      client->deleteLater();
      return;
    }
    client->putChar(kAck);
    client->flush();
    // The client is the server's child: a slot that ends this object ends it.
    const QPointer<QLocalSocket> alive(client);
    emit activationRequested();
    if (!alive) return;
  }
  if (client->bytesAvailable() > kMaxRequest) {
    client->abort();
    client->deleteLater();
  }
}

}  // namespace app
