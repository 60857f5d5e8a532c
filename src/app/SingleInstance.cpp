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
#include <string>
#include <string_view>

#include "FileIo.h"
#include "PrivateFolder.h"

namespace app {

namespace {

// A later start waits this long for the connection, then for each request
// to go out, and then for the answer: a busy window is slow, but a start
// that waits longer looks hung.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kSendTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 5000;
// Every client is dropped after this: a real one is done in a moment, so
// this only ends connections that stall or never say anything useful.
constexpr int kIdleClientMs = 10000;
// At most this many connections are held at once; the others wait in the
// listening queue. A start is done in a moment, so a few are plenty, and
// connections that only wait cannot use up the descriptors that songs and
// lists need. Each holds at most one request (MaxHandoverBytes).
constexpr std::size_t kMaxClients = 8;
// The most read from one connection before the window's other work has its
// turn.
constexpr std::size_t kReadPerWake = std::size_t(256) << 10;
// When the system has no descriptor to give (EMFILE, ENFILE), accepting
// rests this long: the socket stays readable, and trying again at once
// would spin.
constexpr int kAcceptRestMs = 250;
// The lock next to the socket makes "look for a running instance, else
// listen" one step for starts that come at the same moment. Holding it takes
// at most the connect, send and answer time-outs.
constexpr int kLockWaitMs = kConnectTimeoutMs + kSendTimeoutMs + kReplyTimeoutMs + 1000;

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

enum class Answer { NoOne, Taken, NotTaken };

// A connection to the socket. NoOne when nothing listens there; NotTaken
// when something does but its queue stays full for kConnectTimeoutMs: a
// running instance that is busy, which a new one must not replace.
Answer Connect(const sockaddr_un& address, fileio::FileDescriptor& socket) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
  for (;;) {
    socket = NewSocket();
    if (!socket.isOpen()) return Answer::NoOne;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      return Answer::Taken;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Answer::NoOne;
    if (std::chrono::steady_clock::now() >= end) return Answer::NotTaken;
    ::usleep(20'000);
  }
}

// Sends `request` and reads the answer; false when either did not come in
// time.
bool Exchange(int fd, std::string_view request) {
  while (!request.empty()) {
    if (!WaitFor(fd, POLLOUT, kSendTimeoutMs)) return false;
    const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (sent > 0) request.remove_prefix(std::size_t(sent));
  }
  std::string reply;
  while (reply.size() < HandoverReply.size()) {
    if (!WaitFor(fd, POLLIN, kReplyTimeoutMs)) return false;
    char block[8];
    const ssize_t got = ::recv(fd, block, HandoverReply.size() - reply.size(), 0);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return false;
    if (got > 0) reply.append(block, std::size_t(got));
  }
  return reply == HandoverReply;
}

// Hands the requests over one connection each. NoOne when nothing accepts
// the first connection: no instance runs.
Answer AskRunningInstance(const QByteArray& path, const std::vector<std::string>& requests) {
  const std::optional<sockaddr_un> address = AddressOf(path);
  if (!address) return Answer::NoOne;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    fileio::FileDescriptor socket;
    if (const Answer connected = Connect(*address, socket); connected != Answer::Taken)
      return i == 0 ? connected : Answer::NotTaken;
    if (!Exchange(socket.get(), requests[i])) return Answer::NotTaken;
  }
  return Answer::Taken;
}

}  // namespace

// A later start's connection: its request, read as it comes.
class SingleInstance::Client final : public QObject {
 public:
  Client(int fd, SingleInstance& owner) : QObject(&owner), fd_(fd), owner_(owner), readable_(fd, QSocketNotifier::Read) {
    connect(&readable_, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(kIdleClientMs, this, [this] { Drop(); });
  }
  ~Client() override { owner_.ClientGone(this); }

 private:
  void Read() {
    char block[16384];
    for (std::size_t read = 0; read < kReadPerWake;) {
      const ssize_t got = ::recv(fd_.get(), block, sizeof block, 0);
      if (got == 0) return Drop();  // gone before the request was whole
      if (got < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Drop();
        return;
      }
      read += std::size_t(got);
      switch (reader_.Feed(std::string_view(block, std::size_t(got)))) {
        case HandoverReader::Status::More: continue;
        case HandoverReader::Status::Broken: return Drop();
        case HandoverReader::Status::Done: return Reply();
      }
    }
  }

  // The whole request: the start may end, and the owner acts on it.
  void Reply() {
    readable_.setEnabled(false);
    ::send(fd_.get(), HandoverReply.data(), HandoverReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A slot may end the owner, and with it this client.
    const QPointer<Client> alive(this);
    emit owner_.handedOver(reader_.Request());
    if (alive) Drop();
  }

  void Drop() {
    readable_.setEnabled(false);
    deleteLater();
  }

  fileio::FileDescriptor fd_;
  SingleInstance& owner_;
  QSocketNotifier readable_;
  HandoverReader reader_;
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

SingleInstance::Start SingleInstance::HandOver(const Handover& request) {
  if (listening_.isOpen()) return Start::Alone;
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
      return Start::Alone;
    }
  }

  QLockFile lock(LockPath(path));
  if (!lock.tryLock(kLockWaitMs))
    qWarning("single instance: %s stays locked, going on without it", qUtf8Printable(LockPath(path)));

  if (OwnedByOthers(name)) {
    qWarning("single instance: %s belongs to another user, running without single-instance check",
             qUtf8Printable(path));
    return Start::Alone;
  }
  switch (AskRunningInstance(name, EncodeHandover(request))) {
    case Answer::Taken: return Start::HandedOver;
    case Answer::NotTaken: return Start::NoAnswer;
    case Answer::NoOne: break;
  }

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
    return Start::Alone;
  }
  path_ = name;
  listening_ = std::move(socket);
  acceptor_ = new QSocketNotifier(listening_.get(), QSocketNotifier::Read, this);
  acceptor_->setEnabled(false);
  connect(acceptor_, &QSocketNotifier::activated, this, &SingleInstance::AcceptClients);
  return Start::Alone;
}

void SingleInstance::Accept() {
  accepting_ = true;
  if (acceptor_) acceptor_->setEnabled(clients_.size() < kMaxClients);
}

void SingleInstance::AcceptClients() {
  while (clients_.size() < kMaxClients) {
    const int client = ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptor_->setEnabled(false);
        QTimer::singleShot(kAcceptRestMs, acceptor_, [this] { Accept(); });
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
  if (accepting_ && acceptor_ && !acceptor_->isEnabled() && clients_.size() < kMaxClients) acceptor_->setEnabled(true);
}

}  // namespace app
