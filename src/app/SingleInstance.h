// One player per user: the first start listens on a local socket of the
// user's (a Unix-domain stream socket, only its owner may connect); a later
// start finds it there, hands it its request (Handover.h: come forward, or
// files to play or to add) and ends.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

#include "FileIo.h"
#include "Handover.h"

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

  enum class Start {
    Alone,       // no other instance: this one runs (and listens, if it can)
    HandedOver,  // the running instance has the request: end now
    NoAnswer,    // something took the connection but never answered
  };
  // Hands `request` to the instance that runs. When none answers on the
  // socket, this instance starts listening (removing a socket that a
  // crashed instance left behind) and the result is Alone. A running one
  // is given a few seconds to take each request and answer it.
  Start HandOver(const Handover& request);
  // Later starts are heard from now on: once handedOver has its listener
  // (one heard before would be answered and lost). Until then they wait in
  // the socket's queue.
  void Accept();

 signals:
  // A later start handed `request` over. Each connection carries one.
  void handedOver(const app::Handover& request);

 private:
  class Client;

  void AcceptClients();
  // The connection `client` has gone: one more may be taken.
  void ClientGone(Client* client);

  QByteArray path_;  // the socket's, once listening
  fileio::FileDescriptor listening_;
  QSocketNotifier* acceptor_ = nullptr;
  std::vector<Client*> clients_;  // connections taken and not dropped yet
  bool accepting_ = false;        // Accept() was called
};

}  // namespace app

Q_DECLARE_METATYPE(app::Handover)
