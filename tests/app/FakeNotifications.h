// A notification server of the test's own on a test bus: it records each
// Notify call and answers with an id, as a desktop's server would (a new
// one, or the one asked to be replaced). It can hold its answers back, to
// stand for a slow server.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace fixtures {

class FakeNotifications : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");

  struct Call {
    QString appName;
    uint replacesId;
    QString appIcon, summary, body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
    uint answered;  // the id given back
  };
  std::vector<Call> calls;
  // Held: the calls are answered only by AnswerHeld.
  bool holdAnswers = false;

  // Takes the server's name on `bus`; false when it cannot.
  bool Register(QDBusConnection bus) {
    bus_ = bus;
    return bus.registerObject(Path, this, QDBusConnection::ExportAllSlots) && bus.registerService(Service);
  }
  void Unregister() {
    bus_.unregisterService(Service);
    bus_.unregisterObject(Path);
  }
  void AnswerHeld() {
    for (const QDBusMessage& reply : held_) bus_.send(reply);
    held_.clear();
  }

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout) {
    const uint id = replaces_id != 0 ? replaces_id : ++lastId_;
    calls.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
    if (holdAnswers) {
      setDelayedReply(true);
      held_.push_back(message().createReply(QVariant::fromValue(id)));
    }
    return id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

 private:
  QDBusConnection bus_{QString()};
  std::vector<QDBusMessage> held_;
  uint lastId_ = 40;  // ids that are not the number of calls
};

}  // namespace fixtures
