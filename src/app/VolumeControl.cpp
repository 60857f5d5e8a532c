#include "VolumeControl.h"

#include <algorithm>
#include <cmath>

#include "Sndlib.h"
#include "Volume.h"

namespace app {

void VolumeControl::SetLevel(double level) {
  if (!std::isfinite(level)) return;
  const double rounded = std::round(std::clamp(level, 0.0, 1.0) * 100.0) / 100.0;
  if (rounded == level_) return;
  level_ = rounded;
  Apply();
  emit levelChanged(level_);
}

void VolumeControl::Step(int steps) { SetLevel(level_ + steps * playback::VolumeStep); }

void VolumeControl::Apply() const { SND_SetVolume(playback::VolumeGain(level_)); }

}  // namespace app
