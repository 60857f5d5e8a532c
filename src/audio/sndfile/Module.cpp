// The decoder module of the containers libsndfile reads (WAV, FLAC, Ogg).
#include "ModuleInterface.h"
#include "WavDecoder.h"

namespace {
const sndlib::detail::ModuleTable Table{.openStream = sndlib::detail::OpenWavDecoder};
}
KORVALEN_AUDIO_MODULE(Table)
