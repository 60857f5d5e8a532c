// A home of its own for a test that starts the player program: settings,
// runtime, cache, state and temporary folders inside a temporary folder, Qt's offscreen
// platform, SDL's silent driver, a session bus of the test's choosing, and
// settings that show no notice at start, so nothing waits for a click.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace fixtures {

class PlayerHome {
 public:
  // Makes the folders (the runtime folder owner-only); false when that failed.
  bool Make() const {
    return dir_.isValid() && QDir().mkpath(Runtime()) && QDir().mkpath(Temporary()) &&
           QDir().mkpath(Path(QStringLiteral("config/Korvalen"))) &&
           QFile::setPermissions(Runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // Settings with nothing but "no notice at start"; false when not written.
  bool WriteStartSettings() const {
    QFile settings(SettingsPath());
    return settings.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           settings.write("[Warn]\nShowWarn_Checked=False\n") > 0;
  }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  QString Runtime() const { return Path(QStringLiteral("runtime")); }
  QString SettingsPath() const { return Path(QStringLiteral("config/Korvalen/Music player.conf")); }
  // The player's cache (XDG_CACHE_HOME), made by the player when it needs it.
  QString Cache() const { return Path(QStringLiteral("cache")); }
  // The player's temporary folder, where it makes its private folder.
  QString Temporary() const { return Path(QStringLiteral("tmp")); }
  // A bus address that names no socket: no session bus.
  QString NoBus() const { return QStringLiteral("unix:path=") + Path(QStringLiteral("no-bus")); }

  QProcessEnvironment Environment(const QString& busAddress) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), Path(QStringLiteral("cache")));
    // A state folder for each environment: no session of an earlier start
    // comes back.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), Path(QStringLiteral("state-%1").arg(++environments_)));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), Cache());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    environment.insert(QStringLiteral("TMPDIR"), Temporary());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return environment;
  }

 private:
  QTemporaryDir dir_;
  mutable int environments_ = 0;
};

}  // namespace fixtures
