// The player as the desktop's media controls see it (the sound applet, the
// media keys, the lock screen, scripts): its status, the song that plays and
// what can be done, and the commands they send. The commands go through the
// window's actions, update rule first, as a click would.
//
// The D-Bus side is MprisService; this class knows nothing of the bus, so
// tests drive it directly.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

#include "CoverArt.h"
#include "PlayMode.h"
#include "SongFacts.h"
#include "Sndlib.h"

namespace playlist {
class PlayListModel;
}

namespace app {

class TMainForm;

class MediaControls : public QObject {
  Q_OBJECT
 public:
  explicit MediaControls(TMainForm& window, QObject* parent = nullptr);

  // What the controls show; compared as a whole to tell what changed.
  struct Properties {
    QString playbackStatus = QStringLiteral("Stopped");  // "Playing", "Paused" or "Stopped"
    // mpris:trackid, xesam:title, xesam:url and mpris:length of the song
    // that plays or is paused, and xesam:artist (a list), xesam:album and
    // xesam:trackNumber where its tags (or a module's own metadata) name
    // them, mpris:artUrl once its picture is found (CoverArt.h); empty when
    // stopped. The track id names the list's row that plays (TrackPath),
    // NoTrack once that row is deleted.
    QVariantMap metadata;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;  // a song plays or is paused
    double volume = 1.0;   // the volume's level, 0..1
    QString loopStatus = QStringLiteral("None");  // the repeat mode: "None", "Track" or "Playlist"
    bool shuffle = false;
    bool operator==(const Properties&) const = default;
  };
  Properties Current() const;
  // Microseconds heard of the song that plays or is paused; 0 when stopped.
  std::int64_t PositionMicroseconds() const;

  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();
  // Moves the song that plays or is paused by `offset` microseconds (back
  // when negative, to its start at the least; past its end, it ends as if
  // it had played out).
  void Seek(std::int64_t offset);
  // Moves it to `position` microseconds, when `track` still names it and
  // the position is within it; else nothing happens.
  void SetPosition(const QString& track, std::int64_t position);
  // The volume's level, clamped to 0..1.
  void SetVolume(double level);
  // The repeat mode (a loop status is read by RepeatOfLoopStatus).
  void SetRepeat(playback::Repeat repeat);
  void SetShuffle(bool shuffle);
  // The loop status that names a repeat mode, and back.
  static QString LoopStatusOf(playback::Repeat repeat);
  static std::optional<playback::Repeat> RepeatOfLoopStatus(const QString& status);

  // Adds the file (or a play list's entries) of a file:// address as new
  // last rows and plays the first of them; false for any other address.
  bool OpenUri(const QString& uri);
  // A file:// address of this machine (no host, or localhost).
  static bool IsFileAddress(const QString& uri);
  // Out of the tray and to the front, as "Restore main window".
  void Raise();
  // Asks for the window to close through its normal path (see quitRequested).
  void Quit();

  // The object path that names row `id` of the list as a track; NoTrack
  // names none. RowOfTrack: the row a path names, 0 for none.
  static QString TrackPath(playlist::RowId id);
  static inline const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
  static playlist::RowId RowOfTrack(const QString& path);
  // The track that plays or is paused, as mpris:trackid names it; NoTrack
  // when stopped or when its row is gone.
  QString CurrentTrack() const;
  // Plays row `id` now, as OpenUri plays its file; a row not shown (gone,
  // or hidden by the filter) is left alone.
  void GoTo(playlist::RowId id);
  // The play list the desktop sees.
  playlist::PlayListModel& ListModel();

 signals:
  // Something that Current() reads may have changed; listeners compare.
  void changed();
  // Quit was asked for; the owner closes the windows.
  void quitRequested();
  // The song was moved to `position` microseconds (by any side).
  void seeked(std::int64_t position);
  // A song started: from a command, or list play moving on (not a resume
  // or a seek). Current() shows it already.
  void songStarted();
  // The picture of the song that plays was found after it started; it is
  // mpris:artUrl in Current() now.
  void pictureFound();

 private:
  bool Closed() const;
  void PlayRow(int row);
  // A song started: which row it is, and its picture looked for.
  void FollowSong();
  void PictureFound(const QByteArray& songPath, const QString& address);

  TMainForm& window_;
  SND_HANDLE followed_ = 0;         // the song FollowSong last saw start
  playlist::RowId playingRow_ = 0;  // its row
  CoverArt art_;
  std::string artSong_;  // the file whose picture was asked for
  QString artAddress_;   // and its address, when found
};

}  // namespace app
