// The sound server output module: a PulseAudio stream through libpulse.
#include "ModuleInterface.h"
#include "PulseOutput.h"

namespace {
const sndlib::detail::ModuleTable Table{.makeServerOutput = sndlib::detail::MakePulseStream};
}
KORVALEN_AUDIO_MODULE(Table)
