// A window's stored settings: one group of the per-user settings file
// ("Korvalen", "Music player"). Values are texts, booleans are "True" or
// "False", and the window's placement is kept as Qt encodes a geometry.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace app {

class FormStorage {
 public:
  static constexpr const char* Organization = "Korvalen";
  static constexpr const char* Application = "Music player";

  explicit FormStorage(QString section) : section_(std::move(section)) {}

  // The per-user settings file; needs no QApplication.
  static QString FileName();

  QString ReadString(const QString& name, const QString& fallback = {}) const;
  void WriteString(const QString& name, const QString& value) const;
  bool ReadBool(const QString& name, bool fallback) const;
  void WriteBool(const QString& name, bool value) const;

  // Puts `window` where it was last saved, all of it on the screen, and a
  // window that can be resized at its size and maximised as it was; false
  // (and the window untouched) when nothing was stored. Called before the
  // window shows.
  bool RestorePlacement(QWidget& window) const;
  // Where `frame` goes so that it lies within `area`, moved as little as
  // can be: its top left corner. One larger than the area keeps to its top
  // left.
  static QPoint OnScreen(const QRect& frame, const QRect& area);
  // `normalFrame`, when valid: the window's frame while it is neither
  // maximised nor minimised; a maximised window comes back there when it is
  // made normal again.
  void SavePlacement(const QWidget& window, const QRect& normalFrame = {}) const;
  QRect ReadNormalFrame() const;

  // Writes everything out to the file now.
  void Flush() const;

 private:
  QString Key(const QString& name) const { return section_ + u'/' + name; }
  QString section_;
};

}  // namespace app
