// Where the mixed sound goes: a sound device, or a WAV file. A backend pulls
// blocks of the output format (44100 Hz, 16-bit stereo) from a render
// function on a thread of its own: the output thread.
//
// Threading: open, pause, resume and close come from the GUI thread and
// return within about one block; the render function runs on the output
// thread only, never while the backend is paused or closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sndlib {

// Fills `frames` frames of `out` and returns true while something is playing
// (false: the block is silence and nothing is waiting to play).
using RenderFunction = std::function<bool(std::int16_t* out, std::size_t frames)>;

class OutputBackend {
 public:
  virtual ~OutputBackend() = default;
  // Starts paused; false when the output cannot be opened.
  virtual bool open(RenderFunction render) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Stops the output thread; the render function is not called afterwards.
  virtual void close() = 0;
};

// The SDL audio device `device` (-1: the default one), through whichever
// driver SDL picks (PipeWire, PulseAudio, ALSA, or "dummy" when
// SDL_AUDIODRIVER=dummy).
std::unique_ptr<OutputBackend> MakeSdlOutput(int device);

// Writes what is played into a WAV file (44100 Hz, 16-bit stereo) as fast as
// it renders. Blocks during which nothing plays are not written, so the file
// holds the songs one after the other. The header is completed on close.
std::unique_ptr<OutputBackend> MakeWavFileOutput(const std::string& path);

}  // namespace sndlib
