// Files that FFmpeg decodes for the player: MP4/M4A with AAC or ALAC, raw
// AAC (ADTS), WMA in ASF, Monkey's Audio, WavPack, Musepack and TTA, each
// recognised by its content alone. What it delivers is what FFmpeg's own
// command-line decoding delivers: the encoder's delay and padding cut as
// the container tells them (edit lists, skip samples), 16-bit sources as
// their exact samples, of more than two channels the first two.
#pragma once

#include <memory>

#include "SourceFile.h"
#include "StreamDecoder.h"

namespace sndlib::detail {

// nullptr when the file is none of those formats, holds no audio stream of
// them or no frames.
std::unique_ptr<StreamDecoder> OpenFfmpegDecoder(const std::shared_ptr<SourceFile>& file);

}  // namespace sndlib::detail
