// The player's media controls on the D-Bus session bus, as the MPRIS 2.2
// interfaces org.mpris.MediaPlayer2, org.mpris.MediaPlayer2.Player and
// org.mpris.MediaPlayer2.TrackList (MprisTrackList.h) at
// /org/mpris/MediaPlayer2, under the name org.mpris.MediaPlayer2.korvalen.
//
// Properties are sent in PropertiesChanged when they change (a song starts
// or ends, pause, resume, stop, list play moves on, a command becomes
// possible or not, the volume, the loop status, shuffle); the position is
// only read when asked for, and a seek from any side is told by the Seeked
// signal. Without a session bus nothing happens at all.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

#include "MediaControls.h"

namespace app {

class MprisTrackList;

class MprisService : public QObject {
  Q_OBJECT
 public:
  static inline const QString ServiceName = QStringLiteral("org.mpris.MediaPlayer2.korvalen");
  static inline const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
  static inline const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
  static inline const QString TrackListInterface = QStringLiteral("org.mpris.MediaPlayer2.TrackList");

  explicit MprisService(MediaControls& controls, QObject* parent = nullptr);
  ~MprisService() override;

  // Exports the interfaces on `bus` and takes the service name (a second
  // player on the same bus takes the name with ".instance" and its process
  // id appended). False, and nothing held, when the bus is not connected or
  // neither name can be had.
  bool Register(const QDBusConnection& bus);
  // Gives the name and the object back; the controls vanish from the desktop.
  void Release();
  // The name held; empty when none.
  QString Name() const { return name_; }

  MediaControls& Controls() { return controls_; }
  // The bus registered on; a disconnected one when none.
  QDBusConnection Bus() const;
  // The desktop entry's MIME types, as its MimeType line lists them.
  static QStringList SupportedMimeTypes();

 private:
  void ScheduleUpdate();
  void SendChanges();
  void TellTracksChanged();

  MediaControls& controls_;
  MprisTrackList* tracks_ = nullptr;
  std::optional<QDBusConnection> bus_;
  QString name_;
  MediaControls::Properties sent_;
  bool updateQueued_ = false;
};

}  // namespace app
