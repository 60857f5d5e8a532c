// The decoder module of the formats FFmpeg reads for the layer (M4A, WMA,
// Monkey's Audio, WavPack, Musepack, TTA).
#include "FfmpegDecoder.h"
#include "ModuleInterface.h"

namespace {
const sndlib::detail::ModuleTable Table{.openStream = sndlib::detail::OpenFfmpegDecoder};
}
KORVALEN_AUDIO_MODULE(Table)
