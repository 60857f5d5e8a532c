#include "SingleInstance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "FileIo.h"
#include "PrivateFolder.h"

namespace app {

namespace {

// A later start sends one line and waits for one byte back, so that it only
// ends once the running instance has the request.
constexpr char kRequest[] = "activate\n";
constexpr char kAck = '+';
// Longest line a client may send before the connection counts as junk.
constexpr qsizetype kMaxRequest = 64;

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAckTimeoutMs = 1000;
// Every client is dropped after this: a real one is done in a moment, so
// this only ends connections that never say anything useful.
constexpr int kIdleClientMs = 10000;
// At most this many connections are held at once; the others wait in the
// listening queue. A start is done in a moment, so a few are plenty, and
// connections that only wait cannot use up the descriptors that songs and
// lists need.
constexpr std::size_t kMaxClients = 8;
// When the system has no descriptor to give (EMFILE, ENFILE), accepting
// rests this long: the socket stays readable, and trying again at once
// would spin.
constexpr int kAcceptRestMs = 250;
// The lock next to the socket makes "look for a running instance, else
// listen" one step for starts that come at the same moment. Holding it takes
// at most the connect and the acknowledgement time-outs.
constexpr int kLockWaitMs = kConnectTimeoutMs + kAckTimeoutMs + 1000;

QString LockPath(const QString& socketPath) { return socketPath + QStringLiteral(".lock"); }

// The runtime folder; empty when none is set, or only a relative one,
// which is ignored.
QString RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return QDir::isAbsolutePath(runtime) ? runtime : QString();
}

// This user's folder for the socket in the temporary folder, without a
// runtime folder.
QString TemporaryFolder() {
  // tempPath() is empty when TMPDIR names a missing folder; a relative
  // socket path would differ from one working folder to the next.
  QString temp = QDir::tempPath();
  if (temp.isEmpty() || !QDir::isAbsolutePath(temp)) temp = QStringLiteral("/tmp");
  return QDir(temp).filePath(QStringLiteral("korvalen-runtime-%1").arg(qulonglong(::getuid())));
}

// Whether `folder` in the temporary folder can be this user's: others cannot
// change the temporary folder, and at the folder's name there is nothing,
// or this user's own folder.
bool TemporaryFolderUsable(const QString& folder) {
  const std::string name = QFile::encodeName(folder).toStdString();
  if (fileio::OthersMayReplace(QFile::encodeName(QFileInfo(folder).path()).toStdString())) return false;
  struct stat st {};
  return (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) || fileio::IsOwnFolder(name);
}

// Something at `path` that belongs to another user is neither trusted (it
// could pose as a running player) nor removable.
bool OwnedByOthers(const QByteArray& path) {
  struct stat st {};
  return ::lstat(path.constData(), &st) == 0 && st.st_uid != ::getuid();
}

// The socket's address; nothing when the path is too long for one.
std::optional<sockaddr_un> AddressOf(const QByteArray& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
  return address;
}

fileio::FileDescriptor NewSocket() {
  return fileio::FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Waits up to `ms` for `events` on `fd`, through interrupted calls.
bool WaitFor(int fd, short events, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, int(std::max<std::int64_t>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// True when something accepted the connection: a running instance, maybe a
// busy one that did not answer in time. The request is written either way.
bool AskRunningInstance(const QByteArray& path) {
  const std::optional<sockaddr_un> address = AddressOf(path);
  if (!address) return false;
  fileio::FileDescriptor socket = NewSocket();
  if (!socket.isOpen()) return false;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    // A listener whose queue is full: it may still take the connection.
    if (errno != EAGAIN && errno != EINPROGRESS) return false;
    int error = 0;
    socklen_t size = sizeof error;
    if (!WaitFor(socket.get(), POLLOUT, kConnectTimeoutMs) ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
      return false;
  }
  const char* pending = kRequest;
  std::size_t left = sizeof kRequest - 1;
  while (left > 0 && WaitFor(socket.get(), POLLOUT, kConnectTimeoutMs)) {
    const ssize_t sent = ::send(socket.get(), pending, left, MSG_NOSIGNAL);
    if (sent < 0 && errno != EINTR && errno != EAGAIN) break;
    if (sent > 0) {
      pending += sent;
      left -= std::size_t(sent);
    }
  }
  if (left == 0 && WaitFor(socket.get(), POLLIN, kAckTimeoutMs)) {
    char reply = 0;
    if (::recv(socket.get(), &reply, 1, 0) != 1 || reply != kAck)
      qWarning("single instance: unexpected answer on %s", path.constData());
  }
  return true;
}

}  // namespace

// A later start's connection: what it sent so far, read as it comes.
class SingleInstance::Client final : public QObject {
 public:
  Client(int fd, SingleInstance& owner) : QObject(&owner), fd_(fd), owner_(owner), readable_(fd, QSocketNotifier::Read) {
    connect(&readable_, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(kIdleClientMs, this, [this] { Drop(); });
  }
  ~Client() override { owner_.ClientGone(this); }

 private:
  void Read() {
    char block[256];
    for (;;) {
      const ssize_t got = ::recv(fd_.get(), block, sizeof block, 0);
      if (got == 0) return Drop();  // the start is done with it
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Drop();
        return;
      }
      pending_.append(block, got);
      if (!TakeRequests()) return;
    }
  }

  // Answers each whole request line; false when the connection was dropped
  // (junk, or nobody left to answer).
  bool TakeRequests() {
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
      const QByteArray line = pending_.left(end + 1);
      pending_.remove(0, end + 1);
      if (line != kRequest) {
        Drop();
        return false;
      }
      ::send(fd_.get(), &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      // A slot may end the owner, and with it this client.
      const QPointer<Client> alive(this);
      emit owner_.activationRequested();
      if (!alive) return false;
    }
    if (pending_.size() > kMaxRequest) {
      Drop();
      return false;
    }
    return true;
  }

  void Drop() {
    readable_.setEnabled(false);
    deleteLater();
  }

  fileio::FileDescriptor fd_;
  SingleInstance& owner_;
  QSocketNotifier readable_;
  QByteArray pending_;
};

QString SingleInstance::SocketPath() {
  const QString socketName = QStringLiteral("korvalen-player.socket");
  if (const QString runtime = RuntimeFolder(); !runtime.isEmpty()) return QDir(runtime).filePath(socketName);
  if (const QString temporary = TemporaryFolder(); TemporaryFolderUsable(temporary))
    return QDir(temporary).filePath(socketName);
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  return QDir(cache).filePath(QStringLiteral("korvalen/runtime/") + socketName);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() {
  // The connections go while this object is whole: each tells it so.
  while (!clients_.empty()) delete clients_.back();
  if (!listening_.isOpen()) return;
  // The socket file goes by its name. Under the lock a later start can
  // neither find the old server half closed nor have its own fresh socket
  // removed here.
  QLockFile lock(LockPath(QFile::decodeName(path_)));
  lock.tryLock(kLockWaitMs);
  delete acceptor_;
  acceptor_ = nullptr;
  listening_.close();
  ::unlink(path_.constData());
}

bool SingleInstance::ActivateRunningInstance() {
  if (listening_.isOpen()) return false;
  const QString path = SocketPath();
  const QByteArray name = QFile::encodeName(path);
  // Outside the runtime folder, the folder of the socket and its lock is
  // made this user's own first; nothing of anyone else's is used.
  const QString folder = QFileInfo(path).path();
  if (RuntimeFolder().isEmpty()) {
    QDir().mkpath(QFileInfo(folder).path());
    if (!fileio::MakeOwnFolder(QFile::encodeName(folder).toStdString())) {
      qWarning("single instance: %s is not this user's own folder, running without single-instance check",
               qUtf8Printable(folder));
      return false;
    }
  }

  QLockFile lock(LockPath(path));
  if (!lock.tryLock(kLockWaitMs))
    qWarning("single instance: %s stays locked, going on without it", qUtf8Printable(LockPath(path)));

  if (OwnedByOthers(name)) {
    qWarning("single instance: %s belongs to another user, running without single-instance check",
             qUtf8Printable(path));
    return false;
  }
  if (AskRunningInstance(name)) return true;

  // Nobody answers: nothing there, a socket a crashed instance left behind,
  // or some other file of this user's that is in the way.
  ::unlink(name.constData());
  const std::optional<sockaddr_un> address = AddressOf(name);
  fileio::FileDescriptor socket = NewSocket();
  // Only its owner may connect: write access to the socket file is what
  // connecting takes.
  if (!address || !socket.isOpen() ||
      ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(name.constData(), S_IRWXU) != 0 || ::listen(socket.get(), 16) != 0) {
    qWarning("single instance: cannot listen on %s: %s", qUtf8Printable(path), std::strerror(errno));
    return false;
  }
  path_ = name;
  listening_ = std::move(socket);
  acceptor_ = new QSocketNotifier(listening_.get(), QSocketNotifier::Read, this);
  connect(acceptor_, &QSocketNotifier::activated, this, &SingleInstance::AcceptClients);
  return false;
}

void SingleInstance::AcceptClients() {
  while (clients_.size() < kMaxClients) {
    const int client = ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptor_->setEnabled(false);
        QTimer::singleShot(kAcceptRestMs, acceptor_, [this] { acceptor_->setEnabled(clients_.size() < kMaxClients); });
      }
      return;
    }
    clients_.push_back(new Client(client, *this));
  }
  // The others wait in the queue until a connection has gone.
  acceptor_->setEnabled(false);
}

void SingleInstance::ClientGone(Client* client) {
  std::erase(clients_, client);
  if (acceptor_ && !acceptor_->isEnabled() && clients_.size() < kMaxClients) acceptor_->setEnabled(true);
}

}  // namespace app
