// What kind of audio file a file is, told by its first bytes and never by
// its name: the container decides where its tags are.
#pragma once

#include <cstdint>

#include "TagSource.h"

namespace playback {

enum class AudioContainer {
  Unknown,    // no audio this reader knows (an MP3 is read by Mp3Title.h)
  Flac,       // "fLaC"
  OggVorbis,  // "OggS", first packet "\x01vorbis"
  OggOpus,    // "OggS", first packet "OpusHead"
  OggFlac,    // "OggS", first packet "\x7FFLAC"
  Wav,        // "RIFF" size "WAVE"
  Aiff,       // "FORM" size "AIFF" or "AIFC"
  Mp4,        // "ftyp" at offset 4 (M4A, AAC, ALAC)
  Asf,        // the ASF header object's GUID (WMA)
  Ape,        // "MAC "
  WavPack,    // "wvpk"
  Musepack,   // "MPCK" (SV8) or "MP+" (SV7)
  TrueAudio,  // "TTA1"
};

struct ContainerStart {
  AudioContainer kind = AudioContainer::Unknown;
  // Where the container starts: after ID3v2 tags that some writers put in
  // front of FLAC, APE, WavPack, Musepack and TrueAudio files.
  std::uint64_t offset = 0;
};

ContainerStart IdentifyContainer(TagSource& source);

}  // namespace playback
