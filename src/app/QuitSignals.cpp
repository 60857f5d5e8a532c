#include "QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <QPointer>
#include <QSocketNotifier>
#include <QtGlobal>

namespace app {

namespace {

// The handler only writes one byte into this pipe; the notifier on the read
// end turns each byte into quitRequested() on the object's thread.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
int readEnd = -1;
bool installed = false;

constexpr int kSignals[] = {SIGTERM, SIGINT};
struct sigaction previous[std::size(kSignals)];

extern "C" void OnQuitSignal(int) {
  const int savedErrno = errno;
  const int fd = writeEnd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds more requests than anybody needs.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  if (installed) {
    qWarning("QuitSignals: the handlers are installed already");
    return;
  }
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    qWarning("QuitSignals: no pipe: %s", strerror(errno));
    return;
  }
  readEnd = fds[0];
  writeEnd.store(fds[1]);
  installed = true;

  notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::Drain);

  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  delete notifier_;
  notifier_ = nullptr;
  const int fd = writeEnd.exchange(-1);
  ::close(fd);
  ::close(readEnd);
  readEnd = -1;
  installed = false;
}

void QuitSignals::Drain() {
  char bytes[64];
  int received = 0;
  for (;;) {
    const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
    if (n > 0) {
      received += int(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // empty (EAGAIN) or closed
  }
  // Read everything first: a slot may well end the event loop or this object.
  const QPointer<QuitSignals> alive(this);
  for (int i = 0; i < received && alive; ++i) emit quitRequested();
}

}  // namespace app
