// Files played one straight after the other through the audio layer, each
// queued behind the one before (SND_ChannelPlayAfter) as list play queues
// them, on an output paced like a device at four times its speed: what a
// listener of an album hears, silence between the songs included.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PacedOutput.h"
#include "Sndlib.h"
#include "SongEnds.h"

namespace fixtures {

// The frames heard (the output leaves out the silence before the first
// sound), once every song has ended in order and the layer is freed;
// nothing, with the failure recorded, when the layer refused a step.
inline std::optional<std::vector<std::int16_t>> PlayBackToBack(const std::vector<std::string>& paths) {
  auto paced = std::make_unique<PacedOutput>(1024, 4.0);
  PacedOutput* output = paced.get();
  SongEnds ends;
  if (SND_InitOutput(std::move(paced)) == 0 || SND_Start() == 0) {
    ADD_FAILURE() << "the layer did not start: " << SND_ErrorGetText();
    return std::nullopt;
  }
  std::vector<SND_HANDLE> handles;
  for (std::size_t n = 0; n < paths.size(); ++n) {
    const SND_HANDLE handle = SND_StreamCreateFile(false, paths[n].c_str(), 0, 0, 0);
    bool queued = handle != 0;
    if (queued && n == 0) {
      queued = SND_StreamPlay(handle, false, 0) != 0;
    } else if (queued) {
      // At most two handles at a time, as list play holds them.
      if (n >= 2) {
        queued = ends.waitFor(handles[n - 2]).has_value();
        SND_StreamFree(handles[n - 2]);
      }
      queued = queued && SND_ChannelPlayAfter(handle, handles[n - 1]) != 0;
    }
    if (!queued) {
      ADD_FAILURE() << paths[n] << " was not played after the one before: " << SND_ErrorGetText();
      SND_Free();
      return std::nullopt;
    }
    handles.push_back(handle);
  }
  const bool lastEnded = ends.waitFor(handles.back()).has_value();
  EXPECT_TRUE(lastEnded) << "the last song did not end";
  EXPECT_EQ(ends.ended(), handles) << "the songs did not end in turn";
  // The output keeps the block with the last frame once the render returns.
  const std::size_t blocks = output->blocks();
  for (int i = 0; i < 1000 && output->blocks() <= blocks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::vector<std::int16_t> heard = output->heard();
  EXPECT_NE(SND_Free(), 0) << SND_ErrorGetText();
  return heard;
}

}  // namespace fixtures
