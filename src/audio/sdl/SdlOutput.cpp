// The SDL audio device as output.
//
// SDL's device thread runs as long as the device is open, paused or not,
// waking every block. So that an idle player does not wake at all, the
// device is closed after a while with nothing to play (the standby time) and
// opened again as soon as there is sound: the layer calls wake() when a song
// starts or has new sound ready, and resume() on Start. When it cannot be
// opened again (the sound server went away), wake() and resume() say so and
// the next call tries again. A device that goes away while open (SDL's
// SDL_AUDIODEVICEREMOVED: its sound server was killed, say) makes the
// output lost until reconnect() opens one again; the callback renders
// nothing meanwhile (SDL may go on calling it, and drop what it gives), so
// the sound is held where it was.
//
// Four threads meet here: the GUI thread (pause, resume, close), the
// layer's decoder thread (wake), the standby thread, and SDL's device
// thread (the callback). The callback takes no lock; it and wake() meet the
// standby thread through `asleep_` and `silentBlocks_` alone, each side
// storing one and then loading the other (see wake() and runStandby()).
// That handshake is correct only because those atomics are sequentially
// consistent: with acquire and release alone, both sides could read the old
// value of the other's store, the standby thread would close the device
// while wake() believed it open, and new sound would wait for ever. Leave
// their memory order at the default.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "SdlOutput.h"
#include "ThreadName.h"
#include "Voice.h"
#include "WakeSignal.h"

namespace sndlib {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SdlOutput final : public OutputBackend {
 public:
  // Silence or a held output for `standby` closes the device; what the
  // device still had to play has long been heard by then.
  SdlOutput(int device, std::chrono::milliseconds standby)
      : device_(device),
        standby_(standby),
        standbyBlocks_(std::max<int>(1, int(standby.count() * OutputRate / 1000 / int(DeviceBlockFrames)))) {}
  ~SdlOutput() override { close(); }

  bool open(RenderFunction render) override {
    render_ = std::move(render);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // How the sound server lists the stream (PipeWire, PulseAudio): the
    // program, what it plays, and its role, which a desktop may use to
    // route or duck it. At the default priority, so that a value set in the
    // environment (SDL_AUDIO_DEVICE_APP_NAME and so on) stays.
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Korvalen", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Music", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music", SDL_HINT_DEFAULT);
    // The events, for SDL to tell of a device removed (watched, never
    // polled: SDL calls the watch as it raises the event).
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) return false;
    SDL_AddEventWatch(&Removed, this);
    std::lock_guard lock(mutex_);
    if (!openDevice()) {
      SDL_DelEventWatch(&Removed, this);
      SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
      return false;
    }
    pausedAt_ = Clock::now();
    standbyThread_ = std::thread([this] {
      NameThisThread("sound-standby");
      runStandby();
    });
    return true;
  }

  void pause() override {
    {
      std::lock_guard lock(mutex_);
      if (paused_) return;
      paused_ = true;
      pausedAt_ = Clock::now();
      if (id_) SDL_PauseAudioDevice(id_, 1);
    }
    signal_.post();  // the standby thread times the pause
  }

  bool resume() override {
    std::lock_guard lock(mutex_);
    paused_ = false;
    if (!id_ && !closing_) openDevice();
    if (id_) SDL_PauseAudioDevice(id_, 0);
    return id_ != 0 || closing_;
  }

  bool wake() override {
    // New sound: no silence to count. The standby thread marks the device
    // asleep before it looks at the count, so either it sees this or this
    // sees the mark and opens the device again once it is closed (both
    // sequentially consistent: see the top of this file).
    silentBlocks_.store(0);
    if (!asleep_.load()) return true;
    {
      std::lock_guard lock(mutex_);
      if (id_ || closing_) return true;
      if (!openDevice()) return false;
      if (!paused_) {
        SDL_PauseAudioDevice(id_, 0);
        return true;
      }
      pausedAt_ = Clock::now();  // held from now on: the standby thread times it
    }
    signal_.post();
    return true;
  }

  void close() override {
    if (standbyThread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      signal_.post();
      standbyThread_.join();
    }
    std::lock_guard lock(mutex_);
    if (!render_) return;
    closeDevice();
    render_ = nullptr;
    SDL_DelEventWatch(&Removed, this);
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
  }

  void setLostHandler(std::function<void()> handler) override { lostHandler_ = std::move(handler); }
  bool lost() const override { return lost_.load(); }

  bool reconnect() override {
    std::lock_guard lock(mutex_);
    if (!lost_.load()) return true;
    closeDevice();
    if (!openDevice()) return false;
    lost_.store(false);
    if (!paused_) SDL_PauseAudioDevice(id_, 0);
    return true;
  }

 private:
  // Opens the device paused. Under mutex_.
  bool openDevice() {
    SDL_AudioSpec want{};
    want.freq = OutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = OutputChannels;
    want.samples = Uint16(DeviceBlockFrames);
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const char* name = device_ < 0 ? nullptr : SDL_GetAudioDeviceName(device_, 0);
    silentBlocks_.store(0);
    // No changes allowed: SDL converts to whatever the device takes.
    id_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    openId_.store(id_);
    if (id_) lost_.store(false);  // a device that opens is there
    asleep_.store(id_ == 0);
    return id_ != 0;
  }

  // Under mutex_.
  void closeDevice() {
    if (!id_) return;
    asleep_.store(true);
    openId_.store(0);
    SDL_CloseAudioDevice(id_);  // waits for a running callback to return
    id_ = 0;
  }

  // Closes the device once it has had nothing to play for Standby: blocks of
  // silence in a row, or a pause that long.
  void runStandby() {
    for (;;) {
      bool paused;
      {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        paused = paused_ && id_;
      }
      if (paused)
        signal_.waitFor(standby_ + 10ms);
      else
        signal_.wait();
      std::lock_guard lock(mutex_);
      if (closing_) return;
      if (!id_) continue;
      if (paused_) {
        if (Clock::now() - pausedAt_ >= standby_) closeDevice();
        continue;
      }
      // Stores the mark, then loads the count; wake() does the opposite.
      asleep_.store(true);
      if (silentBlocks_.load() >= standbyBlocks_)
        closeDevice();
      else
        asleep_.store(false);
    }
  }

  // SDL's event watch, on whichever thread raised the event (the device's
  // own, for a removal): no lock is taken here, as the GUI thread may hold
  // mutex_ while it waits for that thread to close the device.
  static int SDLCALL Removed(void* user, SDL_Event* event) {
    auto* self = static_cast<SdlOutput*>(user);
    if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture && event->adevice.which != 0 &&
        event->adevice.which == self->openId_.load() && !self->lost_.exchange(true) && self->lostHandler_)
      self->lostHandler_();
    return 1;
  }

  // The device plays the whole block: the mixer has made silence of what
  // carries no sound.
  static void SDLCALL Callback(void* user, Uint8* stream, int bytes) {
    auto* self = static_cast<SdlOutput*>(user);
    // A removed device: SDL may go on asking, and throws the sound away.
    if (self->lost_.load(std::memory_order_relaxed)) {
      std::fill_n(stream, bytes, Uint8{0});
      return;
    }
    const std::size_t sound =
        self->render_(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(bytes) / BytesPerFrame);
    if (sound > 0) {
      self->silentBlocks_.store(0, std::memory_order_relaxed);
    } else if (self->silentBlocks_.fetch_add(1) + 1 == self->standbyBlocks_) {
      self->signal_.post();
    }
  }

  const int device_;
  const std::chrono::milliseconds standby_;
  const int standbyBlocks_;
  RenderFunction render_;
  std::function<void()> lostHandler_;
  std::atomic<bool> lost_{false};
  std::atomic<SDL_AudioDeviceID> openId_{0};  // id_, for the event watch
  std::mutex mutex_;  // the device's state; never taken by the callback
  SDL_AudioDeviceID id_ = 0;
  bool paused_ = true;  // a device starts paused
  bool closing_ = false;
  Clock::time_point pausedAt_;
  // Sequentially consistent, see the top of this file.
  std::atomic<bool> asleep_{true};
  std::atomic<int> silentBlocks_{0};
  WakeSignal signal_;
  std::thread standbyThread_;
};

}  // namespace

namespace detail {

std::unique_ptr<OutputBackend> MakeSdlDevice(int device, std::chrono::milliseconds standby) {
  return std::make_unique<SdlOutput>(device, standby);
}

}  // namespace detail

}  // namespace sndlib
