// MPEG audio files (layers I to III, MPEG 1, 2 and 2.5) through libmpg123,
// decoded at their own rate, gapless (the encoder's delay and padding are
// cut when the file tells them).
#pragma once

#include <memory>
#include <string>

#include "StreamDecoder.h"

namespace sndlib::detail {

// nullptr when libmpg123 finds no frame it can decode near the start of the
// file, or the stream holds no samples.
std::unique_ptr<StreamDecoder> OpenMp3Decoder(const std::string& path);

}  // namespace sndlib::detail
