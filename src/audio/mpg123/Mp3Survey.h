// What a look at an MPEG audio file's frame headers tells before it plays,
// without decoding it: whether its frames form a stream at all, and how many
// samples libmpg123's gapless decoding of it delivers.
#pragma once

#include <cstdint>
#include <memory>

#include "SourceFile.h"

namespace sndlib::detail {

// The trimming that an Info frame (the Xing or LAME header that an encoder
// writes in place of the first frame) announces, in samples per channel of
// the decoder's output.
struct GaplessTrim {
  std::uint64_t countedSamples = 0;  // the frames the Info frame counts, whole
  std::uint64_t begin = 0;           // the first sample played
  std::uint64_t end = 0;             // one past the last sample played of the counted frames
};

// The samples libmpg123's gapless decoding delivers of a stream that decodes
// to `decodedSamples` samples, trimmed as `trim` says: those from `begin` to
// `end`, and all that follow the counted frames (a stream longer than its
// Info frame tells plays its extra frames whole).
std::uint64_t GaplessSamples(const GaplessTrim& trim, std::uint64_t decodedSamples);

struct Mp3Survey {
  bool stream = false;       // frames that form MPEG audio, not a few headers found by chance
  std::uint64_t samples = 0;  // what gapless decoding delivers, per channel
};

// Reads the file's frame headers (two passes at most, no decoding).
Mp3Survey SurveyMp3(const std::shared_ptr<SourceFile>& file);

}  // namespace sndlib::detail
