// The SDL audio device as output.
#include <SDL.h>

#include "OutputBackend.h"
#include "Voice.h"

namespace sndlib {

namespace {

class SdlOutput final : public OutputBackend {
 public:
  explicit SdlOutput(int device) : device_(device) {}
  ~SdlOutput() override { close(); }

  bool open(RenderFunction render) override {
    render_ = std::move(render);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = OutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = OutputChannels;
    want.samples = 1024;
    want.callback = &SdlOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    const char* name = device_ < 0 ? nullptr : SDL_GetAudioDeviceName(device_, 0);
    // No changes allowed: SDL converts to whatever the device takes.
    id_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (id_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    return true;
  }

  void pause() override {
    if (id_) SDL_PauseAudioDevice(id_, 1);
  }

  void resume() override {
    if (id_) SDL_PauseAudioDevice(id_, 0);
  }

  void close() override {
    if (!id_) return;
    SDL_CloseAudioDevice(id_);  // waits for a running callback to return
    id_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  // The device plays the whole block: the mixer has made silence of what
  // carries no sound.
  static void SDLCALL Callback(void* self, Uint8* stream, int bytes) {
    static_cast<SdlOutput*>(self)->render_(reinterpret_cast<std::int16_t*>(stream),
                                           static_cast<std::size_t>(bytes) / BytesPerFrame);
  }

  int device_;
  SDL_AudioDeviceID id_ = 0;
  RenderFunction render_;
};

}  // namespace

std::unique_ptr<OutputBackend> MakeSdlOutput(int device) { return std::make_unique<SdlOutput>(device); }

}  // namespace sndlib
