// The sound output module: the SDL2 audio device.
#include "ModuleInterface.h"
#include "SdlOutput.h"

namespace {
const sndlib::detail::ModuleTable Table{.makeOutput = sndlib::detail::MakeSdlDevice};
}
KORVALEN_AUDIO_MODULE(Table)
