// MPEG audio files (layers I to III, MPEG 1, 2 and 2.5, bare or inside a
// RIFF/WAVE file) through libmpg123, decoded at their own rate, gapless:
// the encoder's delay and padding are cut when an Info frame tells them, as
// libmpg123 cuts them. 44100 Hz streams come as 16-bit samples, exactly as
// libmpg123 makes them; others as float, to be resampled.
#pragma once

#include <memory>

#include "SourceFile.h"
#include "StreamDecoder.h"

namespace sndlib::detail {

// nullptr when the file is a tracker module, when libmpg123 finds no frames
// in it or only frame headers scattered by chance (see Mp3Survey), or when
// gapless decoding leaves no samples.
std::unique_ptr<StreamDecoder> OpenMp3Decoder(const std::shared_ptr<SourceFile>& file);

}  // namespace sndlib::detail
