// A desktop notification each time a song starts, while the window's
// "Notify when a song starts" is checked: the song's title (or the name the
// window shows), its artist and album, and its picture, sent to the
// notification server (org.freedesktop.Notifications) on the session bus.
// Each one replaces the last, so the desktop shows one for the player.
//
// The picture is looked for on a thread (CoverArt.h) and often comes a
// moment after the song has started: the notification goes out at once,
// and when the picture comes within PictureWaitMs it is sent again, in
// place of the first, with the picture.
//
// Calls never wait: one is on its way at a time, and what is to be shown
// next goes out when its answer comes (the id to replace is in it). Without
// a bus or a server nothing is shown and nothing is told; a failed call is
// not tried again for the same song.
#pragma once

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class QAction;
class QDBusPendingCallWatcher;

namespace app {

class MediaControls;

class SongNotifier : public QObject {
  Q_OBJECT
 public:
  static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");
  static inline const QString Interface = QStringLiteral("org.freedesktop.Notifications");
  // How long after the song's start its picture still goes into its
  // notification.
  static constexpr int PictureWaitMs = 1000;
  // A server that does not answer within this is taken as none.
  static constexpr int ReplyTimeoutMs = 5000;

  // `setting`: the checkable action that turns notifications on; read as
  // each song starts. `bus`: the session bus.
  SongNotifier(MediaControls& controls, const QAction& setting, QDBusConnection bus, QObject* parent = nullptr);

  // What a notification shows of a song, from the media controls' metadata.
  struct Notice {
    QString summary;  // the title: plain text
    QString body;     // "Artist — Album", either may be missing; markup-escaped
    QString image;    // the picture's file:// address; empty when none
    bool operator==(const Notice&) const = default;
  };
  static Notice NoticeOf(const QVariantMap& metadata);

 private:
  void SongStarted();
  void PictureFound();
  // Sends `notice` for the current song now, or once the call on its way
  // has its answer.
  void Show(const Notice& notice);
  void Send();
  void Answered(QDBusPendingCallWatcher* call);

  MediaControls& controls_;
  const QAction& setting_;
  QDBusConnection bus_;
  unsigned song_ = 0;        // counts the songs started
  QElapsedTimer sinceStart_;  // since the current song started
  Notice shown_;              // as last sent or waiting to be
  unsigned shownSong_ = 0;    // the song it shows
  std::optional<Notice> waiting_;  // to go out once no call is on its way
  unsigned waitingSong_ = 0;
  bool calling_ = false;
  unsigned callingSong_ = 0;
  unsigned failedSong_ = 0;  // the song whose call failed; 0 for none
  uint id_ = 0;              // the server's id of the notification shown
};

}  // namespace app
