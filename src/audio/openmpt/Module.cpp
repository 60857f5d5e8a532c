// The tracker module decoder module: libopenmpt.
#include "ModuleInterface.h"
#include "OpenmptDecoder.h"

namespace {
const sndlib::detail::ModuleTable Table{.openModule = sndlib::detail::OpenOpenmptDecoder,
                                        .isModule = sndlib::detail::IsTrackerModule};
}
KORVALEN_AUDIO_MODULE(Table)
