// The audio library layer: the SND_ operations the player calls. Handles are
// 32-bit; 0 means none or failure. Music handles name modules, stream handles
// name MP3 and WAV streams; both are channels for the SND_Channel calls.
// Channel 0 and unknown handles are never active.
//
// Threading: every SND_ call comes from one thread (the GUI's). Decoding and
// mixing run on the output thread; what the two share is atomics and a
// briefly held queue, so no call waits for a decode, and each returns within
// about one output block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sndlib {
class OutputBackend;
}

using SND_HANDLE = std::uint32_t;

// 0x00080000: version 0.8.
std::uint32_t SND_GetVersion();
// Opens the output: `device` -1 is the default SDL audio device; `freq` must
// be 44100. 0 when no device can be opened; the layer then stays usable for
// a later call. `flags` and `window` are accepted and not used.
int SND_Init(int device, std::uint32_t freq, std::uint32_t flags, void* window);
// The same with an output of the caller's choice (a WAV file writer, say).
int SND_InitOutput(std::unique_ptr<sndlib::OutputBackend> output);
// Starts or resumes all output.
int SND_Start();
// Holds all output: positions stop; paused channels still count as active.
int SND_Pause();
// Stops all output (as SND_Pause; SND_Start resumes).
int SND_Stop();
// Releases every handle and the output; later calls fail cleanly.
void SND_Free();

// Loads a module from a file (`fromMemory` must be false; offset, length and
// flags are not used). The file may be deleted once this returns.
SND_HANDLE SND_MusicLoad(bool fromMemory, const char* file, std::uint32_t offset, std::uint32_t length,
                         std::uint32_t flags);
// Number of orders; 0 for handle 0 or an unknown handle.
std::uint32_t SND_MusicGetLength(SND_HANDLE music);
int SND_MusicPlay(SND_HANDLE music);
// The module's title, "" when it has none or the handle is unknown. Valid
// until the handle is freed.
const char* SND_MusicGetName(SND_HANDLE music);
void SND_MusicFree(SND_HANDLE music);

SND_HANDLE SND_StreamCreateFile(bool fromMemory, const char* file, std::uint64_t offset, std::uint64_t length,
                                std::uint32_t flags);
// Decoded length in bytes of the output format; 0 for an unknown handle.
std::uint64_t SND_StreamGetLength(SND_HANDLE stream);
int SND_StreamPlay(SND_HANDLE stream, bool flush, std::uint32_t flags);
void SND_StreamFree(SND_HANDLE stream);

// Non-zero while the channel plays (also while the output is paused); 0 once
// it has played to its end or was stopped.
int SND_ChannelIsActive(SND_HANDLE channel);
// Music: order in the low 16 bits, row in the high 16 bits. Stream: bytes of
// the output format heard so far.
std::uint64_t SND_ChannelGetPosition(SND_HANDLE channel);
// Peak of the block being heard, 0..128 a side: left in the low 16 bits,
// right in the high 16 bits; 0 when the channel is not active.
std::uint32_t SND_ChannelGetLevel(SND_HANDLE channel);
// Non-zero when the channel was stopped (it is then silent and inactive; its
// handle stays valid until freed); 0 for channel 0 and unknown handles.
int SND_ChannelStop(SND_HANDLE channel);
// Channel 0 and unknown handles: nothing happens, 0.
int SND_ChannelPause(SND_HANDLE channel);

// Plays a short effect sound (the player's button click: 44100 Hz 16-bit
// stereo frames, copied) on a voice of its own, mixed over the song. It is no
// channel: nothing reports it active. A new effect restarts the voice.
int SND_EffectPlay(const std::int16_t* frames, std::size_t frameCount);
