// The audio library layer: the SND_ operations the player calls. Handles are
// 32-bit; 0 means none or failure. Music handles name modules, stream handles
// name MP3 and WAV streams; both are channels for the SND_Channel calls.
// Channel 0 and unknown handles are never active.
//
// Threading: every SND_ call comes from one thread (the GUI's). Songs are
// decoded ahead on a decoder thread of the layer's own into a buffer of about
// two seconds each, refilled when it is half empty, so that the decoder
// wakes about once a second; the output thread only mixes what is ready. No call
// waits for a decode, and each returns within about one output block.
//
// Errors: a call that fails sets the code and text that SND_ErrorGetCode and
// SND_ErrorGetText report (why a file did not open, say); a call that
// succeeds sets SND_OK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sndlib {
class OutputBackend;
}

using SND_HANDLE = std::uint32_t;

enum : int {
  SND_OK = 0,
  SND_ERROR_INIT = 1,      // the layer runs no output (SND_Init failed or was not called)
  SND_ERROR_DEVICE = 2,    // the output could not be opened (at start, or again after a standby)
  SND_ERROR_HANDLE = 3,    // no such handle
  SND_ERROR_ILLPARAM = 4,  // a parameter the layer does not take
  SND_ERROR_FILEOPEN = 5,  // the file is not there
  SND_ERROR_NOTFILE = 6,   // a folder, a device or a pipe, not a file
  SND_ERROR_READ = 7,      // the file could not be opened or read
  SND_ERROR_FORMAT = 8,    // not a format the decoders read, or a module file too large to be one
  SND_ERROR_OUTPUT = 9,    // writing the output failed (a full disk, say)
  SND_ERROR_DECODER = 10,  // the decoder module the file needs could not be loaded
};

// The code of the last call's failure, SND_OK after a call that succeeded.
int SND_ErrorGetCode();
// What went wrong, in words for the user ("No such file or directory", "it
// is a folder", "no audio that the decoders read"); "" after a
// call that succeeded. Valid until the next SND_ call.
const char* SND_ErrorGetText();

// 0x00080000: version 0.8.
std::uint32_t SND_GetVersion();
// Opens the output: a stream on the desktop's PulseAudio (or PipeWire)
// server when one answers within about a second, and otherwise the SDL
// audio device (`device` -1 is the default one). The SDL device is taken
// at once when SDL_AUDIODRIVER names a driver or `device` is not -1.
// KORVALEN_OUTPUT=pulse or =sdl forces either (pulse: no other output when
// no server answers). `freq` must be 44100. 0 when no device can be opened, or the sound output module that
// drives it could not be loaded (SND_ERROR_DEVICE either way); the layer
// then stays usable for a later call. `flags` and `window` are accepted and
// not used.
int SND_Init(int device, std::uint32_t freq, std::uint32_t flags, void* window);
// The same with an output of the caller's choice (a WAV file writer, say).
int SND_InitOutput(std::unique_ptr<sndlib::OutputBackend> output);
// Starts or resumes all output. 0 (SND_ERROR_DEVICE) when the sound device
// could not be opened again: the songs playing then end as failed (they
// report it when this returns; songs started later try the device again).
int SND_Start();
// Holds all output: what is heard fades out over 5 ms, then positions stop;
// paused channels still count as active. Returns within about one output
// block (the block that carries the fade); SND_Start fades the sound in.
// A sound server's stream is held at once where it is heard, unfaded.
int SND_Pause();
// Stops all output (as SND_Pause; SND_Start resumes).
int SND_Stop();
// Releases every handle and the output; later calls fail cleanly. 0 when the
// output had failed (SND_ERROR_OUTPUT: a WAV file could not be written
// whole) or the layer was not running (SND_ERROR_INIT).
int SND_Free();
// SND_OK while the output works; SND_ERROR_OUTPUT (also set as the last
// error) once it has failed, for good.
int SND_OutputCheck();

// Loads a module from a file (`fromMemory` must be false; offset, length and
// flags are not used). The file may be deleted once this returns. It is read
// on a thread of the layer's own; meanwhile the wait procedure, when one is
// set, is called on this thread every few milliseconds (see
// SND_SetWaitProc). A file
// larger than any real module (ModuleVoice::MaxFileBytes, 512 MiB) is
// refused unread, as SND_ERROR_FORMAT "too large to be a module".
SND_HANDLE SND_MusicLoad(bool fromMemory, const char* file, std::uint32_t offset, std::uint32_t length,
                         std::uint32_t flags);
// Number of orders; 0 for handle 0 or an unknown handle.
std::uint32_t SND_MusicGetLength(SND_HANDLE music);
int SND_MusicPlay(SND_HANDLE music);
// The module's title, "" when it has none or the handle is unknown. Valid
// until the handle is freed.
const char* SND_MusicGetName(SND_HANDLE music);
// The module's artist, as its own metadata names them (UTF-8); "" when it
// names none or the handle is unknown. Valid until the handle is freed.
const char* SND_MusicGetArtist(SND_HANDLE music);
// How long the module plays, once through all its subsongs, as the module
// library estimates it at load, in microseconds; 0 for an unknown handle.
std::uint64_t SND_MusicGetDuration(SND_HANDLE music);
void SND_MusicFree(SND_HANDLE music);

// SND_StreamCreateFile's flags: the decoder to try first (the caller knows
// the file's format by its name); the others follow, each deciding by the
// content.
enum : std::uint32_t {
  SND_STREAM_SNDFILE = 0,      // libsndfile, then libmpg123, then FFmpeg
  SND_STREAM_MPEG = 0x100,     // libmpg123 first
  SND_STREAM_FFMPEG = 0x200,   // FFmpeg first
};
// Opens a stream of a file (`fromMemory` must be false; offset and length
// are not used; flags as above).
SND_HANDLE SND_StreamCreateFile(bool fromMemory, const char* file, std::uint64_t offset, std::uint64_t length,
                                std::uint32_t flags);
// Decoded length in bytes of the output format; 0 for an unknown handle.
std::uint64_t SND_StreamGetLength(SND_HANDLE stream);
// Starts the stream; resumes it when SND_ChannelPause held it; starts a
// stream queued by SND_ChannelPlayAfter at once. 0 for a stream that was
// stopped or has ended.
int SND_StreamPlay(SND_HANDLE stream, bool flush, std::uint32_t flags);
void SND_StreamFree(SND_HANDLE stream);

// Queues `channel` (a music or stream handle that has not played yet) to
// start the moment `after` plays its last frame: the rest of that output
// block comes from `channel`, so the two songs follow each other without a
// frame between them. `channel` is decoded ahead meanwhile; it is not active
// until it starts. When `after` has already ended by itself, `channel`
// starts at once. A queued channel never starts by itself when `after` is
// stopped, freed or fails first; SND_MusicPlay or SND_StreamPlay starts it at once,
// SND_ChannelStop or freeing it cancels it. 0 when `after` is not playing,
// `channel` has played already, or another channel is queued behind `after`.
int SND_ChannelPlayAfter(SND_HANDLE channel, SND_HANDLE after);

// Non-zero while the channel plays (also while the output is paused); 0 once
// it has played to its end, failed or was stopped, and while it is queued.
int SND_ChannelIsActive(SND_HANDLE channel);
// Non-zero when the channel played to its end by itself: its last frame has
// been handed to the output. 0 while it plays, and for one that was stopped
// or freed before its end.
int SND_ChannelHasEnded(SND_HANDLE channel);
// Non-zero when the channel ended because the output could not be opened for
// it (the sound device went away during a standby): nothing more of it will
// be heard. The next play tries the device again.
int SND_ChannelHasFailed(SND_HANDLE channel);
// How many music and stream handles are held (not yet freed).
std::size_t SND_HandleCount();

// Called on the calling thread while SND_MusicLoad waits for its file to be
// read, so that the caller goes on answering (a window dispatches its
// events) however slow the disk. It may call SND_ operations that read a
// channel, and even SND_Free (the load then fails with SND_ERROR_INIT); it
// must not load, create or free songs. Null: no procedure, the caller waits.
using SND_WAITPROC = void (*)(void* user);
void SND_SetWaitProc(SND_WAITPROC proc, void* user);

// Told on a thread of the layer's own (never the output thread) about each
// channel that played to its end by itself or failed, once, as soon as its
// last frame has gone to the output (or it failed); never about one that was
// stopped or freed first.
// It must return quickly and call no SND_ operation: hand the channel on to
// the caller's own thread (queue it). Once SND_SetEndCallback or SND_Free
// returns, the callback set before is not called any more. Null: no
// callback.
using SND_ENDPROC = void (*)(SND_HANDLE channel, void* user);
void SND_SetEndCallback(SND_ENDPROC proc, void* user);

// The output's sound server went away (it was killed or restarted, the
// user's session switched). With a callback set, nothing ends: the songs
// are held where they were last heard (their positions stop there, their
// ends are not told), and the callback is told, on a thread of the
// layer's own or in the SND_ call that found the server still away; it
// must return quickly and call no SND_ operation. SND_Start, and a song
// started, try a server again: once one answers, the songs go on from the
// frames last heard (0 from SND_Start, SND_ERROR_DEVICE, while none
// does). Without a callback, the songs that play end as failed.
using SND_LOSTPROC = void (*)(void* user);
void SND_SetOutputLostCallback(SND_LOSTPROC proc, void* user);
// 1 while the output is lost.
int SND_OutputLost();
// Music: order in the low 16 bits, row in the high 16 bits. Stream: bytes of
// the output format heard so far.
std::uint64_t SND_ChannelGetPosition(SND_HANDLE channel);
// Frames of the output format (44100 a second) heard of the channel so far,
// for modules and streams alike; 0 for an unknown handle.
std::uint64_t SND_ChannelGetFramesHeard(SND_HANDLE channel);
// Moves a playing (or paused) channel to `frame` of the output format from
// its start, at once: the sound decoded ahead is dropped, and the first
// frame heard afterwards is the song's frame there (a module's where its
// library landed). A stream lands on that frame exactly (see
// StreamVoice::seek); at or past the end, the song ends as if it had played
// out. Position and frames heard report the target from now on. When the
// decoder cannot go there, the song plays on where it was. A song sought
// before it plays starts there. 0 for a channel that has ended, was stopped
// or is queued.
int SND_ChannelSeek(SND_HANDLE channel, std::uint64_t frame);
// The same for a module, to the start of order `order` (counted from 0).
int SND_MusicSetOrder(SND_HANDLE music, std::uint32_t order);
// Non-zero while a seek asked for has not been done by the decoder yet;
// once it is 0, the next frame the output takes of the channel is the
// target's (or, for a seek the decoder refused, the one after the last
// heard).
int SND_ChannelIsSeeking(SND_HANDLE channel);
// The volume: a gain from 0 (silence) to 1 (every song's own samples, bit
// for bit), applied to all that plays, the effect sound too, from the next
// output block on, reached over 5 ms from the gain before while sound plays. Levels report the songs before the gain. It lasts as
// long as the layer runs (1 after SND_Init).
int SND_SetVolume(double gain);
double SND_GetVolume();
// A sound server's stream has a volume of its own, which the desktop's
// mixer shows and moves: SND_SetVolume sets it (the sound itself is then
// not scaled: at 1, each song's own samples reach the server), and a move
// in the mixer is told here as the new gain (SND_GetVolume gives it from
// then on), on a thread of the layer's own; the callback must return
// quickly and call no SND_ operation. Null: no callback.
using SND_VOLUMEPROC = void (*)(double gain, void* user);
void SND_SetVolumeCallback(SND_VOLUMEPROC proc, void* user);
// Peak of the block being heard, 0..128 a side: left in the low 16 bits,
// right in the high 16 bits; 0 when the channel is not active.
std::uint32_t SND_ChannelGetLevel(SND_HANDLE channel);
// Non-zero when the channel was stopped (it is then silent and inactive; its
// handle stays valid until freed); 0 for channel 0 and unknown handles.
int SND_ChannelStop(SND_HANDLE channel);
// Channel 0 and unknown handles: nothing happens, 0.
int SND_ChannelPause(SND_HANDLE channel);

// The name the sound server shows for what plays (the song's, UTF-8); the
// SDL device and a WAV file show none.
int SND_SetStreamName(const char* name);

// Plays a short effect sound (the player's button click: 44100 Hz 16-bit
// stereo frames) on a voice of its own, mixed over the song. It is no
// channel: nothing reports it active. A new effect restarts the voice. The
// layer keeps one copy of each different sound it is given until SND_Free,
// so playing the same click again copies and frees nothing.
int SND_EffectPlay(const std::int16_t* frames, std::size_t frameCount);
