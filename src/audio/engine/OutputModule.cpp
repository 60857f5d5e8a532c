// MakeSdlOutput and MakePulseOutput: the outputs that live in modules.
#include "ModuleLoader.h"
#include "OutputBackend.h"

namespace sndlib {

// Asks LoadAudioModule for the output's module, handing `error` on to it, and calls the maker in
// the table it returns; no table, or a null entry in it, gives nullptr.
std::unique_ptr<OutputBackend> MakeSdlOutput(int device, std::chrono::milliseconds standby, std::string* error) {
  const detail::ModuleTable* module = detail::LoadAudioModule(detail::AudioModule::Sdl, error);
  return module && module->makeOutput ? module->makeOutput(device, standby) : nullptr;
}

// A result here means only that the module loaded; whether a server answers shows later, in
// open().
std::unique_ptr<OutputBackend> MakePulseOutput(std::string* error) {
  const detail::ModuleTable* module = detail::LoadAudioModule(detail::AudioModule::Pulse, error);
  return module && module->makeServerOutput ? module->makeServerOutput() : nullptr;
}

}  // namespace sndlib
