// What later starts hand to the running player (SingleInstance): their
// files go in as new last rows, folders walked and play lists read as the
// names of the command line are, and then the first of them plays alone (a
// desktop's "Open") or playback goes on (--enqueue); the window comes
// forward but for --enqueue.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>

#include "Handover.h"
#include "SongFacts.h"

namespace app {

class MediaControls;
class TMainForm;

class HandedFiles : public QObject {
  Q_OBJECT
 public:
  HandedFiles(TMainForm& window, MediaControls& controls, QObject* parent = nullptr);

  // Takes a request; the window comes forward at once (but for --enqueue).
  // A name that is no file of this machine's (LocalFile) is left out with a
  // line on the standard error. Requests go in in order, once the window
  // has added the command line's names; one that plays waits too while a
  // folder is walked, so that its first row is known.
  void Take(const Handover& request);

 private:
  void TakeWaiting();
  void Apply(const Handover& request);
  // The first row the handed folder brings plays, when it comes; the wait
  // ends when the walk is done without one.
  void PlayFirstInserted(const QModelIndex& parent, int first);
  void WalkDone();

  TMainForm& window_;
  MediaControls& controls_;
  std::deque<Handover> waiting_;
  QTimer startWait_;  // looks again while a request waits
  bool playFirst_ = false;  // a handed folder's first row is to play
  playlist::RowId firstNew_ = 0;  // and rows older than this are not it
  QTimer walkWait_;
};

}  // namespace app
