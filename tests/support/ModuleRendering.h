// A module's own samples: libopenmpt alone, set up as the audio layer sets it
// up, rendering the whole song (or its first `maxFrames` frames) at
// 44100 Hz, 16-bit stereo. Dither is off on both sides: libopenmpt's default
// dither is seeded at random. Empty when libopenmpt does not open it.
//
// It reads in blocks of the layer's size, as the layer's decoder does:
// libopenmpt's samples depend on the sizes it is asked for, by one step
// (1/32768) in a few samples in ten thousand, so another size (openmpt123's)
// renders the same song not quite alike.
#pragma once

#include <libopenmpt/libopenmpt.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "ModuleFixtures.h"
#include "VoiceBuffer.h"

namespace fixtures {

inline std::vector<std::int16_t> LibopenmptRendering(const Bytes& module,
                                                     std::size_t maxFrames = std::numeric_limits<std::size_t>::max()) {
  openmpt_module* reference = openmpt_module_create_from_memory2(
      module.data(), module.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr,
      nullptr, nullptr);
  if (!reference) return {};
  openmpt_module_set_repeat_count(reference, 0);
  openmpt_module_select_subsong(reference, -1);
  openmpt_module_ctl_set_text(reference, "play.at_end", "stop");
  openmpt_module_ctl_set_integer(reference, "dither", 0);
  std::vector<std::int16_t> expected;
  constexpr std::size_t BlockFrames = sndlib::VoiceBuffer::BlockFrames;
  std::vector<std::int16_t> block(BlockFrames * 2);
  while (expected.size() / 2 < maxFrames) {
    const std::size_t got = openmpt_module_read_interleaved_stereo(reference, 44100, BlockFrames, block.data());
    if (got == 0) break;
    expected.insert(expected.end(), block.begin(), block.begin() + std::ptrdiff_t(got * 2));
  }
  openmpt_module_destroy(reference);
  if (expected.size() / 2 > maxFrames) expected.resize(maxFrames * 2);
  return expected;
}

}  // namespace fixtures
