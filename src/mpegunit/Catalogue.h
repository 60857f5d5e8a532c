// The catalogue of 86 macros, and the rules that guess artist and title from
// a tag or from a file name such as "Band - Song.mp3".
#pragma once

#include <string>

namespace MpegUnit {

class TMacroDefinitions;
class TMPEGAudio;

inline constexpr char ArtistTitleSeparator = '-';
inline constexpr const char* ProgramVersionText = "MpegUnit 1.8";

void RegisterCatalogue(TMacroDefinitions& definitions);

// Texts below are UTF-8 (tag fields converted from Latin-1).
std::string ExtractedArtist(const TMPEGAudio& audio);
std::string ExtractedTitle(const TMPEGAudio& audio);
std::string GuessedArtist(const TMPEGAudio& audio);
std::string GuessedTitle(const TMPEGAudio& audio);

}  // namespace MpegUnit
