// How the player opens a file: decided by its extension alone, in any letter
// case, before any byte of it is read.
#pragma once

#include <string_view>

namespace playback {

enum class SongKind { Module, Mp3, Wav, Unknown };

// By the lower-cased extension of the file name (the text after the last "."
// when no "/" follows it): xm, mod, s3m, it, mtm, mo3 are modules; mp3; wav;
// anything else (and no extension) is Unknown. SONG.XM is a Module.
SongKind KindOf(std::string_view path);

// True for the extension ".umx" in any letter case (a game music package).
bool IsPackageName(std::string_view path);

}  // namespace playback
