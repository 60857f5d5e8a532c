// What a decoder or output module of the audio layer hands the layer: a
// table of its functions, found through its one exported C function,
// korvalen_audio_module(). The layer loads a module (a shared object of its
// own, see ModuleLoader) the first time it needs its family, so that the
// program links none of the libraries the modules wrap.
//
// The objects that cross (the source file, the decoders, the output) are
// C++ classes: the program and its modules come from one build, with one
// compiler, and the version below changes with the table or any class it
// names. The code both sides use (SourceFile, BufferedFile) is compiled
// into each of them; no state of it is shared, only objects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ModuleDecoder.h"
#include "OutputBackend.h"
#include "SourceFile.h"
#include "StreamDecoder.h"

namespace sndlib::detail {

inline constexpr std::uint32_t ModuleInterfaceVersion = 2;

struct ModuleTable {
  std::uint32_t version = ModuleInterfaceVersion;
  std::size_t size = sizeof(ModuleTable);
  // A stream of the file, or nullptr when the family does not read it;
  // nullptr for a family that decodes no streams.
  std::unique_ptr<StreamDecoder> (*openStream)(const std::shared_ptr<SourceFile>& file) = nullptr;
  // A tracker module from the whole file's bytes, or nullptr when they are
  // none.
  std::unique_ptr<ModuleDecoder> (*openModule)(const char* bytes, std::size_t size) = nullptr;
  // Whether the file is a tracker module by its header (one of a module
  // family): no stream decoder is to take it, whatever frames it seems to
  // hold.
  bool (*isModule)(const std::shared_ptr<SourceFile>& file) = nullptr;
  // The sound device (see MakeSdlOutput), not opened yet.
  std::unique_ptr<OutputBackend> (*makeOutput)(int device, std::chrono::milliseconds standby) = nullptr;
  // The sound server's stream (see MakePulseOutput), not connected yet.
  std::unique_ptr<OutputBackend> (*makeServerOutput)() = nullptr;
};

}  // namespace sndlib::detail

// The one symbol a module exports: `table` is a ModuleTable of its own.
#define KORVALEN_AUDIO_MODULE(table)                                                           \
  extern "C" __attribute__((visibility("default"))) const sndlib::detail::ModuleTable* \
  korvalen_audio_module() {                                                                    \
    return &(table);                                                                           \
  }
