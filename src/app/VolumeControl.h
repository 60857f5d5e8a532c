// The player's volume as the window, the tray menu, the keys and the
// desktop's controls set it: a level from 0 to 1, in hundredths, that the
// audio layer applies as a gain (see Volume.h). It is kept in the settings
// file by the window.
#pragma once

#include <QObject>

namespace app {

class VolumeControl : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  double Level() const { return level_; }
  // Sets the level (clamped to 0..1, to the hundredth; anything that is no
  // number leaves it as it is) and gives the layer its gain.
  void SetLevel(double level);
  // Louder (positive) or quieter by `steps` steps.
  void Step(int steps);
  // Gives the layer the gain again: it starts at full volume.
  void Apply() const;

 signals:
  void levelChanged(double level);

 private:
  double level_ = 1.0;
};

}  // namespace app
