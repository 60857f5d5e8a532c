// One player per user: the first start listens on a local socket of the
// user's (a Unix-domain stream socket, only its owner may connect); a later
// start finds it there, asks it to come forward and ends.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "FileIo.h"

class QSocketNotifier;

namespace app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket's path: "$XDG_RUNTIME_DIR/korvalen-player.socket" when that
  // folder is set, else "<temp>/korvalen-player-<uid>.socket".
  static QString SocketPath();

  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when another instance answered on the socket and was asked to come
  // forward: this process should end now without a window. Otherwise this
  // instance starts listening (removing a socket that a crashed instance
  // left behind) and the result is false.
  bool ActivateRunningInstance();

 signals:
  // A later start asked this instance to come forward.
  void activationRequested();

 private:
  class Client;

  void AcceptClients();

  QByteArray path_;  // the socket's, once listening
  fileio::FileDescriptor listening_;
  QSocketNotifier* acceptor_ = nullptr;
};

}  // namespace app
