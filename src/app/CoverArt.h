// The picture of the song that plays, for the desktop's media controls: the
// one its file carries (CoverPicture.h), written once into the player's
// cache as <cache>/<SHA-256 of its bytes>.<kind>, or else a picture beside
// the song: cover.*, folder.*, front.* (jpg, jpeg, png, in any case), the
// first found in that order. Given as a file:// address.
//
// The file is read on a thread of this object's own, one song at a time, so
// that a picture of many MB does not hold the window up; a song asked for
// later drops those still waiting. found() comes on the GUI thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <string>

namespace app {

class CoverArt : public QObject {
  Q_OBJECT
 public:
  // `cacheFolder`: where pictures out of files are written (made, for this
  // user alone, when needed); empty: none are.
  explicit CoverArt(QString cacheFolder, QObject* parent = nullptr);
  // Waits for a reading that has begun.
  ~CoverArt() override;

  // $XDG_CACHE_HOME/korvalen/art (~/.cache when unset).
  static QString DefaultCacheFolder();

  void Find(const std::string& songPath);

  // The work itself, on any thread: the address, empty when there is no
  // picture.
  static QString Lookup(const std::string& songPath, const QString& cacheFolder);

 signals:
  void found(const QByteArray& songPath, const QString& address);

 private:
  QString cacheFolder_;
  QThreadPool pool_;
};

}  // namespace app
