// The player's volume as the window, the tray menu, the keys and the
// desktop's controls set it: a level from 0 to 1, in hundredths, that the
// audio layer applies as a gain (see Volume.h). It is kept in the settings
// file by the window. On a sound server it is the volume of the player's
// stream, which the desktop's mixer shows at the same level and moves too:
// a move there moves this level.
#pragma once

#include <QObject>

namespace app {

class VolumeControl : public QObject {
  Q_OBJECT
 public:
  explicit VolumeControl(QObject* parent = nullptr);
  ~VolumeControl() override;

  double Level() const { return level_; }
  // Sets the level (clamped to 0..1, to the hundredth; anything that is no
  // number leaves it as it is) and gives the layer its gain.
  void SetLevel(double level);
  // Louder (positive) or quieter by `steps` steps.
  void Step(int steps);
  // A turn of the mouse wheel, as Qt measures it: a step for each notch
  // (120), finer wheels and touch pads adding up to one.
  void Wheel(int angleDelta);
  // Gives the layer the gain again: it starts at full volume.
  void Apply() const;

 signals:
  void levelChanged(double level);

 private:
  // The layer's thread: the desktop's mixer set the stream's gain.
  static void OutputVolumeMoved(double gain, void* user);
  // Takes the gain that the stream has now, without giving it back.
  void FollowOutput(double gain);

  double level_ = 1.0;
  int wheelRest_ = 0;  // wheel turns short of a step
};

}  // namespace app
