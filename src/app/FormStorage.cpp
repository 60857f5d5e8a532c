#include "FormStorage.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace app {

namespace {

const QString PlacementName = QStringLiteral("Placement");

// Qt's store opens the file (and its lock file beside it) as soon as it is
// made and reads it to the end: a named pipe there would hold the program
// for good, a device such as /dev/zero would fill the memory. Only a regular
// file (links followed) is read, or none at all, which the first save makes.
bool IsSettingsFile(const QString& name) {
  struct stat st {};
  return ::stat(QFile::encodeName(name).constData(), &st) != 0 || S_ISREG(st.st_mode);
}

// Where the settings live for this run when the file cannot be trusted:
// memory only, and the thing in the file's place stays untouched.
QHash<QString, QVariant>& InMemory() {
  static QHash<QString, QVariant> values;
  return values;
}

// The store, as long as the file and its lock file are safe to open; null
// otherwise, and the user is told once. QSettings objects share one cache
// per file, so a short-lived one per call is cheap and always current.
std::unique_ptr<QSettings> Store() {
  const QString name = FormStorage::FileName();
  if (IsSettingsFile(name) && IsSettingsFile(name + QStringLiteral(".lock")))
    return std::make_unique<QSettings>(QString::fromLatin1(FormStorage::Organization),
                                       QString::fromLatin1(FormStorage::Application));
  static bool told = false;
  if (!told) {
    told = true;
    qWarning("%s is not a regular file: the settings are neither read nor saved", qUtf8Printable(name));
  }
  return nullptr;
}

QVariant Read(const QString& key, const QVariant& fallback = {}) {
  const std::unique_ptr<QSettings> store = Store();
  return store ? store->value(key, fallback) : InMemory().value(key, fallback);
}

void Write(const QString& key, const QVariant& value) {
  if (const std::unique_ptr<QSettings> store = Store())
    store->setValue(key, value);
  else
    InMemory().insert(key, value);
}

}  // namespace

// The name Qt's per-user store gives the file, found without making one.
QString FormStorage::FileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
         QString::fromLatin1(Organization) + u'/' + QString::fromLatin1(Application) + QStringLiteral(".conf");
}

QString FormStorage::ReadString(const QString& name, const QString& fallback) const {
  return Read(Key(name), fallback).toString();
}

void FormStorage::WriteString(const QString& name, const QString& value) const { Write(Key(name), value); }

bool FormStorage::ReadBool(const QString& name, bool fallback) const {
  const QString text = ReadString(name);
  if (text == QLatin1String("True")) return true;
  if (text == QLatin1String("False")) return false;
  return fallback;
}

void FormStorage::WriteBool(const QString& name, bool value) const {
  WriteString(name, value ? QStringLiteral("True") : QStringLiteral("False"));
}

bool FormStorage::RestorePlacement(QWidget& window) const {
  const QByteArray geometry = Read(Key(PlacementName)).toByteArray();
  return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

void FormStorage::SavePlacement(const QWidget& window) const {
  Write(Key(PlacementName), window.saveGeometry());
}

void FormStorage::Flush() const {
  if (const std::unique_ptr<QSettings> store = Store()) store->sync();
}

}  // namespace app
