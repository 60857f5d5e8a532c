// A session bus of the test's own (dbus-daemon), so that no desktop's
// player is touched, and calls to the player's media controls on it.
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QString>
#include <QVariant>

#include <optional>

namespace fixtures {

class PrivateBus {
 public:
  static inline const QString Service = QStringLiteral("org.mpris.MediaPlayer2.korvalen");
  static inline const QString Path = QStringLiteral("/org/mpris/MediaPlayer2");
  static inline const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
  static inline const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
  static inline const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

  explicit PrivateBus(QString connectionName) : name_(std::move(connectionName)) {}
  ~PrivateBus() {
    if (bus_) QDBusConnection::disconnectFromBus(name_);
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Starts the daemon and connects to it; false when dbus-daemon (package
  // dbus) is not there or does not answer.
  bool Start(int timeoutMs) {
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(timeoutMs)) return false;
    if (!daemon_.canReadLine() && !daemon_.waitForReadyRead(timeoutMs)) return false;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    bus_ = QDBusConnection::connectToBus(address_, name_);
    return bus_->isConnected();
  }

  const QString& Address() const { return address_; }
  QDBusConnection& Connection() { return *bus_; }
  bool PlayerRegistered() { return bus_->interface()->isServiceRegistered(Service); }

  // A method of the player's; an error message when it did not answer
  // within `timeoutMs`.
  QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {},
                    int timeoutMs = 30000) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, interface, method);
    call.setArguments(arguments);
    return bus_->call(call, QDBus::Block, timeoutMs);
  }
  // A property of the player's; invalid when it did not answer.
  QVariant Property(const QString& interface, const QString& name, int timeoutMs = 30000) {
    QDBusMessage get = QDBusMessage::createMethodCall(Service, Path, PropertiesInterface, QStringLiteral("Get"));
    get << interface << name;
    const QDBusReply<QVariant> reply = bus_->call(get, QDBus::Block, timeoutMs);
    return reply.isValid() ? reply.value() : QVariant();
  }

 private:
  QString name_;
  QProcess daemon_;
  QString address_;
  std::optional<QDBusConnection> bus_;
};

}  // namespace fixtures
