// Files that libsndfile reads (WAV in every PCM and float layout, and the
// other containers it knows), except MPEG audio, bare or in a RIFF/WAVE
// file, which goes to the MP3 decoder. Of more than two channels the first
// two are kept. Seeks land on their frame: an Ogg Vorbis file is decoded
// forward to it, as libsndfile's own seek there misses it.
#pragma once

#include <memory>

#include "SourceFile.h"
#include "StreamDecoder.h"

namespace sndlib::detail {

// nullptr when libsndfile does not recognise the file by its content, when
// it holds MPEG audio, or no frames.
std::unique_ptr<StreamDecoder> OpenWavDecoder(const std::shared_ptr<SourceFile>& file);

}  // namespace sndlib::detail
