// Keeps the window's session for the next start: the play list's rows with
// what is known of their songs, the selected row, and the song that plays or
// is held with its position; and brings them back at the start, the song
// held (paused) where it was heard.
//
// Writes go to a thread of their own (SessionWriter) and follow changes:
// at most once a second, and the position of a song that plays (alone or in
// list play) at most every PositionMs; nothing runs while nothing plays and
// nothing changes.
// A change of the facts read from the files (titles, lengths) alone writes
// nothing: it goes with the next write. The close writes the session and
// waits until it is on the disk.
//
// "Remember the session" (on by default) turns it all off: then nothing is
// read, and the files are removed.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <string>

#include "SessionState.h"

class QAction;
class QTimer;

namespace session {
class SessionWriter;
}
namespace playlist {
class PlayListView;
}

namespace app {

class FormStorage;
class PlayerControl;

class SessionKeeper : public QObject {
  Q_OBJECT
 public:
  static constexpr int ChangeMs = 1000;
  static constexpr int PositionMs = 5000;

  // Keeps the session in `folder` (empty: nowhere).
  SessionKeeper(playlist::PlayListView& list, PlayerControl& player, const FormStorage& storage, std::string folder,
                QObject* parent = nullptr);
  ~SessionKeeper() override;

  // The checkable "Remember the session", for a menu.
  QAction* RememberAction() const { return remember_; }
  bool Remembering() const;

  // At the start, before anything is added: the rows, the selection and the
  // held song of the last session; nothing when it is off or there is none.
  void Restore();
  // At the close, before playback stops: the session as it is now, on the
  // disk when this returns; nothing is written after. A window that closes
  // before Restore writes nothing.
  void Close();

  // Writes done (for tests and the benchmark).
  std::uint64_t Writes() const;
  void Flush();

 private:
  void ListChanged();
  void PlaceChanged();
  void PlaybackChanged();
  void SetRemembering(bool on);
  void Schedule();
  void WriteNow();
  session::SessionPlace Place() const;

  playlist::PlayListView& list_;
  PlayerControl& player_;
  const FormStorage& storage_;
  std::unique_ptr<session::SessionWriter> writer_;
  QAction* remember_ = nullptr;
  QTimer* writeTimer_ = nullptr;
  QTimer* positionTimer_ = nullptr;
  QElapsedTimer sinceWrite_;
  session::SessionPlace written_;  // the place put last
  bool rowsDue_ = true;  // the rows changed since they were put
  bool factsStale_ = false;  // only what is known of them did
  bool restored_ = false;  // Restore ran: what the window holds is the session
  bool quiet_ = false;  // restoring: the changes are the session's own
  bool closed_ = false;
};

}  // namespace app
