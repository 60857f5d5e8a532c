// Tracker modules (every format libopenmpt opens) from a file's bytes, set
// to play once: all subsongs in turn, no repeat, no fade, no dither.
#pragma once

#include <cstddef>
#include <memory>

#include "ModuleDecoder.h"
#include "SourceFile.h"

namespace sndlib::detail {

// Whether libopenmpt recognises the file as a tracker module by its header.
bool IsTrackerModule(const std::shared_ptr<SourceFile>& file);

// nullptr when libopenmpt takes the bytes for no module.
std::unique_ptr<ModuleDecoder> OpenOpenmptDecoder(const char* bytes, std::size_t size);

}  // namespace sndlib::detail
