// A PulseAudio server's playback stream as output (see MakePulseOutput in
// OutputBackend.h, which loads the module this is built into).
#pragma once

#include <memory>

#include "OutputBackend.h"

namespace sndlib::detail {

std::unique_ptr<OutputBackend> MakePulseStream();

}  // namespace sndlib::detail
