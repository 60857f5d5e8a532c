// One player per user: the first start listens on a local socket of the
// user's (a Unix-domain stream socket, only its owner may connect); a later
// start finds it there, asks it to come forward and ends.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

#include "FileIo.h"

class QSocketNotifier;

namespace app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // The socket's path: "$XDG_RUNTIME_DIR/korvalen-player.socket" when that
  // folder is set, else in a folder of this user's own in the temporary
  // folder, "<temp>/korvalen-runtime-<uid>/korvalen-player.socket". When
  // another user could change the temporary folder, or has put something of
  // theirs (a folder, a link, a pipe) at that folder's name, it is the same
  // in the user's cache folder instead ($XDG_CACHE_HOME, else ~/.cache):
  // ".../korvalen/runtime/korvalen-player.socket". The lock beside the
  // socket lives in the same folder.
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
  // The connection `client` has gone: one more may be taken.
  void ClientGone(Client* client);

  QByteArray path_;  // the socket's, once listening
  fileio::FileDescriptor listening_;
  QSocketNotifier* acceptor_ = nullptr;
  std::vector<Client*> clients_;  // connections taken and not dropped yet
};

}  // namespace app
