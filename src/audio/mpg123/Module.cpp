// The MPEG audio decoder module: libmpg123.
#include "Mp3Decoder.h"
#include "ModuleInterface.h"

namespace {
const sndlib::detail::ModuleTable Table{.openStream = sndlib::detail::OpenMp3Decoder};
}
KORVALEN_AUDIO_MODULE(Table)
