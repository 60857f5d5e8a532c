// SIGTERM and SIGINT, and the end of the desktop session, turned into one
// request to close the main window through its normal path.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace app {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers for SIGTERM and SIGINT (one object per process).
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 signals:
  // Emitted on the GUI thread, once per signal received.
  void quitRequested();

 private:
  void Drain();
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace app
