// The SDL audio device as output (see MakeSdlOutput in OutputBackend.h,
// which loads the module this is built into).
#pragma once

#include <chrono>
#include <memory>

#include "OutputBackend.h"

namespace sndlib::detail {

std::unique_ptr<OutputBackend> MakeSdlDevice(int device, std::chrono::milliseconds standby);

}  // namespace sndlib::detail
