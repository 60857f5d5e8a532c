// What korvalen-tag prints for one analysed file.
#pragma once

#include <string>

namespace MpegUnit {
class TMPEGAudio;
}

namespace TagTool {

// The block of "key: value" lines, closed by an empty line. Tag texts are
// shown as UTF-8.
std::string FactsBlock(const MpegUnit::TMPEGAudio& audio);

}  // namespace TagTool
