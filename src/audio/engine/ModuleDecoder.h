// The decoding half of a module voice: a tracker module that its library
// has read from the file's bytes, played at the output format. The module
// voice reads the file and hands this its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "Voice.h"

namespace sndlib::detail {

class ModuleDecoder : public Voice {
 public:
  virtual std::uint32_t orderCount() const = 0;
  // All subsongs, once, as the library estimates it; 0 when it cannot.
  virtual std::uint64_t durationMicroseconds() const = 0;
  // Empty when the module names none.
  virtual const std::string& title() const = 0;
  virtual const std::string& artist() const = 0;
};

}  // namespace sndlib::detail
