#include "FormStorage.h"

#include <QByteArray>
#include <QSettings>
#include <QWidget>

#include <memory>

namespace app {

namespace {

// QSettings objects share one cache per file, so a short-lived one per call
// is cheap and always current.
std::unique_ptr<QSettings> Store() {
  return std::make_unique<QSettings>(QString::fromLatin1(FormStorage::Organization),
                                     QString::fromLatin1(FormStorage::Application));
}

const QString PlacementName = QStringLiteral("Placement");

}  // namespace

QString FormStorage::FileName() { return Store()->fileName(); }

QString FormStorage::ReadString(const QString& name, const QString& fallback) const {
  return Store()->value(Key(name), fallback).toString();
}

void FormStorage::WriteString(const QString& name, const QString& value) const { Store()->setValue(Key(name), value); }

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
  const QByteArray geometry = Store()->value(Key(PlacementName)).toByteArray();
  return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

void FormStorage::SavePlacement(const QWidget& window) const {
  Store()->setValue(Key(PlacementName), window.saveGeometry());
}

void FormStorage::Flush() const { Store()->sync(); }

}  // namespace app
