// MakeSdlOutput: the SDL audio device, from the sound output module.
#include "ModuleLoader.h"
#include "OutputBackend.h"

namespace sndlib {

std::unique_ptr<OutputBackend> MakeSdlOutput(int device, std::chrono::milliseconds standby, std::string* error) {
  const detail::ModuleTable* module = detail::LoadAudioModule(detail::AudioModule::Sdl, error);
  return module && module->makeOutput ? module->makeOutput(device, standby) : nullptr;
}

}  // namespace sndlib
