// Where the mixed sound goes: a sound device, or a WAV file. A backend pulls
// blocks of the output format (44100 Hz, 16-bit stereo) from a render
// function on a thread of its own: the output thread.
//
// Threading: open, pause, resume and close come from the GUI thread and
// return within about one block; the render function runs on the output
// thread only, never while the backend is paused or closed. wake() and
// error() may come from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sndlib {

// Fills `frames` frames of `out` and returns how many of them, from the
// start, carry sound; the rest is silence. 0: nothing is ready to be heard.
using RenderFunction = std::function<std::size_t(std::int16_t* out, std::size_t frames)>;

class OutputBackend {
 public:
  virtual ~OutputBackend() = default;
  // Starts paused; false when the output cannot be opened.
  virtual bool open(RenderFunction render) = 0;
  virtual void pause() = 0;
  // False when the output cannot play (its device could not be opened
  // again); a later call tries again.
  virtual bool resume() = 0;
  // Stops the output thread; the render function is not called afterwards.
  // A second call does nothing.
  virtual void close() = 0;
  // New sound may be ready: an output that waits while nothing is ready
  // renders again, a device put to sleep is opened again. False when that
  // failed: the sound cannot be heard. A later call tries again.
  virtual bool wake() { return true; }
  // Why the output failed (a write to the WAV file, say), as an errno
  // value; 0 while it works. Final after close().
  virtual int error() const { return 0; }

  // What an output that keeps a large buffer of its own (a sound server's)
  // needs; the defaults suit one that plays each block as it is rendered.
  //
  // Runs `change` (a change of what plays: a song stopped, a seek asked
  // for) and drops the sound rendered before it that is not heard yet, as
  // one step: nothing is rendered between the two, so what is heard next is
  // rendered after the change. Whatever else was buffered goes too. GUI
  // thread.
  // `change` is told the frame (in the count of frames that carry sound the
  // render function gave) after which nothing rendered before the change
  // is heard: what a fade still plays included. NotKnown: all that was
  // rendered, as far as the output knows.
  static constexpr std::uint64_t NotKnown = ~std::uint64_t{0};
  virtual void flush(const std::function<void(std::uint64_t heardUntil)>& change) { change(NotKnown); }
  // How many of the frames rendered (those that carry sound) are not heard
  // yet: the output's delay, as far as it knows it now. Any thread.
  virtual std::uint64_t latencyFrames() const { return 0; }
  // The name the sound server shows for what plays (the song's name,
  // UTF-8). GUI thread.
  virtual void setStreamName(const std::string& /*name*/) {}

  // A sound server that went away. The handler, given before open(), is
  // called once when the output notices (on a thread of the output's own):
  // from then on lost() is true, nothing is rendered, and latencyFrames()
  // stays as it was when the last frame was heard. reconnect() (GUI
  // thread) tries a server again: true when the output is not lost (any
  // more), held, with nothing waiting in it.
  virtual void setLostHandler(std::function<void()> /*handler*/) {}
  // An output whose volume the desktop's mixer shows and sets (a sound
  // server's stream): setVolume() gives it the gain (0..1, the level cubed)
  // and is true, and the layer then renders at unity; a change made in the
  // desktop's mixer is told to the handler (given before open(), called on
  // a thread of the output's own) as the new gain. Otherwise false: the
  // layer scales the sound itself.
  virtual bool setVolume(double /*gain*/) { return false; }
  virtual void setVolumeHandler(std::function<void(double)> /*handler*/) {}
  // Asked on the output thread after a render call that came short: true
  // when nothing more is to come (the last song has ended), rather than
  // the songs' sound being late. Given before open().
  virtual void setIdleQuery(std::function<bool()> /*idle*/) {}
  virtual bool lost() const { return false; }
  virtual bool reconnect() { return !lost(); }
};

// The block the SDL device asks for: 2048 frames, 46 ms. SDL's device thread
// wakes once a block, about 22 times a second; a block handed to the device
// is heard whatever comes after it, so a command (Pause, Stop, Next, a seek)
// is heard within one block: 50 ms is the most a listener should wait.
inline constexpr std::size_t DeviceBlockFrames = 2048;

// The SDL audio device `device` (-1: the default one), through whichever
// driver SDL picks (PipeWire, PulseAudio, ALSA, or "dummy" when
// SDL_AUDIODRIVER=dummy). After `standby` with nothing to play it closes the
// device, and opens it again for the next sound. It lives in a module of its
// own, loaded by the first call: nullptr when that module could not be
// loaded, and `error`, when given, then tells why.
std::unique_ptr<OutputBackend> MakeSdlOutput(int device,
                                             std::chrono::milliseconds standby = std::chrono::seconds(2),
                                             std::string* error = nullptr);

// A playback stream on a PulseAudio server (PipeWire's too), without
// starting one: open() fails when no server answers within about a second.
// Sound is written a quarter of a second at a time into about a second of
// the server's buffer, as the server asks; flush() drops what waits there,
// so commands are heard at once. In a module of its own, loaded by the
// first call: nullptr when it could not be loaded, and `error`, when given,
// then tells why.
std::unique_ptr<OutputBackend> MakePulseOutput(std::string* error = nullptr);

// Writes what is played into a WAV file (44100 Hz, 16-bit stereo) as fast as
// it renders: exactly the frames that carry sound, so the file holds the
// songs one after the other, each whole, with nothing between them. While
// nothing is ready it sleeps until woken. A regular file is written beside
// `path` and takes its place on close, header completed, once all went well
// and some sound came; until then, and otherwise, a file at `path` stays as
// it was. A pipe or a device is written as the sound comes. A failed write (a
// full disk) ends the writing, and error() tells why.
std::unique_ptr<OutputBackend> MakeWavFileOutput(const std::string& path);

}  // namespace sndlib
