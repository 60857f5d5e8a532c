// Finds and loads the audio layer's modules: one shared object a decoder
// family (libsndfile's containers, MPEG audio through libmpg123, tracker
// modules through libopenmpt) and one for each sound output (SDL2, a PulseAudio server). Each is
// loaded the first time it is asked for and stays for the rest of the run.
//
// Where: only in the program's own folders, never where an environment
// variable or a file names. A program that runs from inside the build tree
// (the player, its tools, the tests) takes the build's module folder; an
// installed one the folder of the installed layout, found from the
// program's own place (bin/../lib/<arch>/korvalen).
#pragma once

#include <string>

#include "ModuleInterface.h"

namespace sndlib::detail {

enum class AudioModule { Sndfile, Mpg123, Openmpt, Ffmpeg, Sdl, Pulse };

// The module's table, or nullptr when it could not be loaded (missing, not
// loadable, or of another version); `error`, when given, then tells why in
// words for the user ("the MP3 decoder module could not be loaded: ...").
// Safe from any thread.
const ModuleTable* LoadAudioModule(AudioModule module, std::string* error = nullptr);

// The same, the text kept by the loader until the module is tried again.
const ModuleTable* LoadAudioModule(AudioModule module, const char** error);

// The folder the modules are looked for in.
std::string AudioModuleFolder();

}  // namespace sndlib::detail
