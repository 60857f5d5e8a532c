#include "VolumeControl.h"

#include <algorithm>
#include <cmath>

#include "Sndlib.h"
#include "Volume.h"

namespace app {

VolumeControl::VolumeControl(QObject* parent) : QObject(parent) {
  SND_SetVolumeCallback(&VolumeControl::OutputVolumeMoved, this);
}

VolumeControl::~VolumeControl() { SND_SetVolumeCallback(nullptr, nullptr); }

void VolumeControl::OutputVolumeMoved(double gain, void* user) {
  auto* self = static_cast<VolumeControl*>(user);
  QMetaObject::invokeMethod(self, [self, gain] { self->FollowOutput(gain); }, Qt::QueuedConnection);
}

void VolumeControl::FollowOutput(double gain) {
  const double level = std::round(playback::VolumeLevel(gain) * 100.0) / 100.0;
  if (level == level_) return;
  level_ = level;
  emit levelChanged(level_);
}

void VolumeControl::SetLevel(double level) {
  if (!std::isfinite(level)) return;
  const double rounded = std::round(std::clamp(level, 0.0, 1.0) * 100.0) / 100.0;
  if (rounded == level_) return;
  level_ = rounded;
  Apply();
  emit levelChanged(level_);
}

void VolumeControl::Step(int steps) { SetLevel(level_ + steps * playback::VolumeStep); }

void VolumeControl::Wheel(int angleDelta) {
  wheelRest_ += angleDelta;
  const int steps = wheelRest_ / 120;
  wheelRest_ -= steps * 120;
  if (steps != 0) Step(steps);
}

void VolumeControl::Apply() const { SND_SetVolume(playback::VolumeGain(level_)); }

}  // namespace app
