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

namespace app {

class MediaControls;
class TMainForm;

class HandedFiles : public QObject {
  Q_OBJECT
 public:
  HandedFiles(TMainForm& window, MediaControls& controls, QObject* parent = nullptr);

  // Takes a request. A name that is no file of this machine's (LocalFile) is
  // left out with a line on the standard error. A request waits while the
  // window has not added the command line's names yet, or walks a folder.
  void Take(const Handover& request);

 private:
  void TakeWaiting();
  void Apply(const Handover& request);
  // Plays the first handed row once it is there; the wait ends when the
  // adding is done without it, or when the list was emptied or cut.
  void PlayWhenAdded();

  TMainForm& window_;
  MediaControls& controls_;
  std::deque<Handover> waiting_;  // until the window has started
  QTimer startWait_;  // looks again while the request waits
  int playRow_ = -1;  // the first handed row, while its folder is walked
  QTimer addWait_;
};

}  // namespace app
