#include "FormStorage.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace app {

namespace {

const QString PlacementName = QStringLiteral("Placement");
const QString NormalFrameName = QStringLiteral("NormalFrame");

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

QPoint FormStorage::OnScreen(const QRect& frame, const QRect& area) {
  const auto into = [](int at, int size, int first, int room) {
    return std::max(first, std::min(at, first + room - size));
  };
  return {into(frame.x(), frame.width(), area.x(), area.width()),
          into(frame.y(), frame.height(), area.y(), area.height())};
}

// The placement is kept as Qt's saveGeometry writes it; of it, the frame's
// top left corner is put back, with move(), which places the frame. (Qt's
// restoreGeometry places the window's inside there, which a window manager
// may take for the frame's place: the notice came 20 pixels lower at every
// start.) A window of a fixed size keeps its own; one that can be resized
// takes its stored size (its normal size when it was maximised, at least
// its smallest and at most the screen's) and is maximised again. What would
// lie off the screen, or a stored frame that is upside down, is brought
// onto the screen.
bool FormStorage::RestorePlacement(QWidget& window) const {
  const QByteArray geometry = Read(Key(PlacementName)).toByteArray();
  QDataStream in(geometry);
  in.setVersion(QDataStream::Qt_4_0);
  constexpr quint32 GeometryMagic = 0x1D9D0CB;
  quint32 magic = 0;
  quint16 major = 0, minor = 0;
  QRect frame, normal;
  in >> magic >> major >> minor >> frame >> normal;
  if (in.status() != QDataStream::Ok || magic != GeometryMagic || major < 1 || major > 3) return false;
  qint32 screenNumber = 0;
  quint8 maximised = 0;
  in >> screenNumber >> maximised;
  if (in.status() != QDataStream::Ok) maximised = 0;

  // The frame's size from the stored frame around the window's inside, when
  // both are sound; else room for a title bar and borders around it, as
  // window managers draw them.
  const QMargins stored(normal.left() - frame.left(), normal.top() - frame.top(), frame.right() - normal.right(),
                        frame.bottom() - normal.bottom());
  const auto sound = [](int margin) { return margin >= 0 && margin <= 100; };
  const QMargins margins = frame.isValid() && normal.isValid() && sound(stored.left()) && sound(stored.top()) &&
                                   sound(stored.right()) && sound(stored.bottom())
                               ? stored
                               : QMargins(8, 8 + window.style()->pixelMetric(QStyle::PM_TitleBarHeight), 8, 8);
  const bool resizable = window.minimumSize() != window.maximumSize();
  // A maximised frame says nothing of the normal place: the normal frame
  // kept beside it does.
  const QRect normalFrame = ReadNormalFrame();
  const bool fromNormalFrame = resizable && maximised != 0 && normalFrame.isValid();
  const QPoint corner = fromNormalFrame ? normalFrame.topLeft() : frame.topLeft();
  QSize size = window.size();
  const QScreen* screen = QGuiApplication::screenAt(QRect(corner, size.grownBy(margins)).center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (resizable && normal.isValid()) {
    size = normal.size().expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
    if (screen) size = size.boundedTo(screen->availableGeometry().size().shrunkBy(margins)).expandedTo(window.minimumSize());
    window.resize(size);
  }
  // (The normal frame's own size holds the window manager's borders.)
  const QRect placed(corner, fromNormalFrame ? size + (normalFrame.size() - normal.size()) : size.grownBy(margins));
  window.move(screen ? OnScreen(placed, screen->availableGeometry()) : placed.topLeft());
  if (resizable && maximised != 0) window.setWindowState(window.windowState() | Qt::WindowMaximized);
  return true;
}

void FormStorage::SavePlacement(const QWidget& window, const QRect& normalFrame) const {
  Write(Key(PlacementName), window.saveGeometry());
  if (normalFrame.isValid()) Write(Key(NormalFrameName), normalFrame);
}

QRect FormStorage::ReadNormalFrame() const {
  const QRect frame = Read(Key(NormalFrameName)).toRect();
  return frame.isValid() ? frame : QRect();
}

void FormStorage::Flush() const {
  if (const std::unique_ptr<QSettings> store = Store()) store->sync();
}

}  // namespace app
