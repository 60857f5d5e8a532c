/*
 * Maps 32-bit handles to channels that the caller and the mixer share. Opening a file wraps its
 * voice in a Channel and stores it under a new handle; playing hands that channel to the mixer,
 * which the output backend calls for each block. After that the two sides meet in the channel's
 * own fields: stop and pause set flags there, position and level are read from there. Until
 * SND_Init or SND_InitOutput has succeeded, and again after SND_Free, lookups find no engine and
 * the calls give 0 or an empty name.
 */
#include "Sndlib.h"

#include <string>
#include <unordered_map>

#include "Mixer.h"
#include "ModuleVoice.h"
#include "OutputBackend.h"
#include "StreamVoice.h"

namespace {

using sndlib::Channel;

struct Entry {
  enum class Kind { Music, Stream } kind;
  std::shared_ptr<Channel> channel;
  // Name and length are copied out at load, so the getters answer from the entry without reaching
  // into the voice.
  std::string name;             // music: the module's title
  std::uint64_t length = 0;     // music: orders; stream: bytes
};

// Everything the layer holds between SND_Init and SND_Free. Only the GUI
// thread touches it; the output thread sees the mixer alone.
struct Engine {
  std::unique_ptr<sndlib::OutputBackend> output;
  std::shared_ptr<sndlib::Mixer> mixer = std::make_shared<sndlib::Mixer>();
  std::unordered_map<SND_HANDLE, Entry> handles;
  SND_HANDLE lastHandle = 0;

  // The counter is unsigned and wraps: after 0xFFFFFFFF comes 0, which means "no handle" and is
  // skipped, then 1, unless an entry still holds it.
  SND_HANDLE add(Entry entry) {
    do {
      ++lastHandle;
    } while (lastHandle == 0 || handles.count(lastHandle));
    handles.emplace(lastHandle, std::move(entry));
    return lastHandle;
  }

  // A handle of the other kind counts as unknown here, so a stream handle given to SND_MusicFree
  // frees nothing.
  Entry* find(SND_HANDLE handle, Entry::Kind kind) {
    Entry* entry = find(handle);
    return entry && entry->kind == kind ? entry : nullptr;
  }

  Entry* find(SND_HANDLE handle) {
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : &it->second;
  }

  // A paused channel only has its flag cleared, since the mixer was given it before. A channel
  // goes to the mixer once: a repeated play reports 1 while it is active and 0 after its end, so
  // hearing a song again takes a new handle.
  int play(Entry* entry) {
    if (!entry) return 0;
    Channel& channel = *entry->channel;
    if (channel.paused) {
      channel.paused = false;
      return 1;
    }
    if (channel.started) return channel.active() ? 1 : 0;
    channel.started = true;
    mixer->play(entry->channel);
    return 1;
  }

  void free(SND_HANDLE handle, Entry::Kind kind) {
    if (Entry* entry = find(handle, kind)) {
      // Set before the erase, which drops only this table's reference; the mixer may still hold
      // its own.
      entry->channel->stopped = true;  // the mixer lets go of it at its next block
      handles.erase(handle);
    }
  }
};

// Returned by reference so that SND_InitOutput can install the engine and SND_Free can reset it.
std::unique_ptr<Engine>& TheEngine() {
  static std::unique_ptr<Engine> engine;
  return engine;
}

Engine* Running() { return TheEngine().get(); }

}  // namespace

std::uint32_t SND_GetVersion() { return 0x00080000; }

int SND_Init(int device, std::uint32_t freq, std::uint32_t /*flags*/, void* /*window*/) {
  if (Running()) return 1;
  if (freq != static_cast<std::uint32_t>(sndlib::OutputRate)) return 0;
  return SND_InitOutput(sndlib::MakeSdlOutput(device));
}

int SND_InitOutput(std::unique_ptr<sndlib::OutputBackend> output) {
  // A second start succeeds without effect: the running output stays and the one passed in is
  // destroyed.
  if (Running()) return 1;
  if (!output) return 0;
  auto engine = std::make_unique<Engine>();
  engine->output = std::move(output);
  std::shared_ptr<sndlib::Mixer> mixer = engine->mixer;
  // The render function holds its own reference to the mixer and none to the engine, so the output
  // thread cannot reach the handle table. The engine is installed only once the output has opened;
  // after a failure none is running and a later call can try again.
  if (!engine->output->open([mixer](std::int16_t* out, std::size_t frames) { return mixer->render(out, frames); })) {
    return 0;
  }
  TheEngine() = std::move(engine);
  return 1;
}

int SND_Start() {
  Engine* engine = Running();
  if (!engine) return 0;
  engine->output->resume();
  return 1;
}

int SND_Pause() {
  Engine* engine = Running();
  if (!engine) return 0;
  engine->output->pause();
  return 1;
}

int SND_Stop() { return SND_Pause(); }

void SND_Free() {
  auto& engine = TheEngine();
  if (!engine) return;
  // Closing comes first: once it returns, no render call can be using the mixer or the channels
  // released below.
  engine->output->close();
  for (auto& [handle, entry] : engine->handles) entry.channel->stopped = true;
  engine.reset();
}

SND_HANDLE SND_MusicLoad(bool fromMemory, const char* file, std::uint32_t, std::uint32_t, std::uint32_t) {
  Engine* engine = Running();
  if (!engine || fromMemory || !file) return 0;
  std::unique_ptr<sndlib::ModuleVoice> voice = sndlib::ModuleVoice::open(file);
  if (!voice) return 0;
  // Title and order count must be read before the next statement, which moves the voice into the
  // channel and leaves `voice` null.
  Entry entry{Entry::Kind::Music, nullptr, voice->title(), voice->orderCount()};
  entry.channel = std::make_shared<Channel>(std::move(voice));
  return engine->add(std::move(entry));
}

std::uint32_t SND_MusicGetLength(SND_HANDLE music) {
  Engine* engine = Running();
  const Entry* entry = engine ? engine->find(music, Entry::Kind::Music) : nullptr;
  return entry ? static_cast<std::uint32_t>(entry->length) : 0;
}

int SND_MusicPlay(SND_HANDLE music) {
  Engine* engine = Running();
  return engine ? engine->play(engine->find(music, Entry::Kind::Music)) : 0;
}

const char* SND_MusicGetName(SND_HANDLE music) {
  Engine* engine = Running();
  const Entry* entry = engine ? engine->find(music, Entry::Kind::Music) : nullptr;
  // Points into the entry itself. The map keeps its elements in place when it grows, so loading
  // other handles does not move the name.
  return entry ? entry->name.c_str() : "";
}

void SND_MusicFree(SND_HANDLE music) {
  if (Engine* engine = Running()) engine->free(music, Entry::Kind::Music);
}

SND_HANDLE SND_StreamCreateFile(bool fromMemory, const char* file, std::uint64_t, std::uint64_t, std::uint32_t) {
  Engine* engine = Running();
  if (!engine || fromMemory || !file) return 0;
  std::unique_ptr<sndlib::StreamVoice> voice = sndlib::StreamVoice::open(file);
  if (!voice) return 0;
  Entry entry{Entry::Kind::Stream, nullptr, {}, voice->lengthBytes()};
  entry.channel = std::make_shared<Channel>(std::move(voice));
  return engine->add(std::move(entry));
}

std::uint64_t SND_StreamGetLength(SND_HANDLE stream) {
  Engine* engine = Running();
  const Entry* entry = engine ? engine->find(stream, Entry::Kind::Stream) : nullptr;
  return entry ? entry->length : 0;
}

int SND_StreamPlay(SND_HANDLE stream, bool, std::uint32_t) {
  Engine* engine = Running();
  return engine ? engine->play(engine->find(stream, Entry::Kind::Stream)) : 0;
}

void SND_StreamFree(SND_HANDLE stream) {
  if (Engine* engine = Running()) engine->free(stream, Entry::Kind::Stream);
}

namespace {
const Channel* FindChannel(SND_HANDLE handle) {
  Engine* engine = Running();
  const Entry* entry = engine ? engine->find(handle) : nullptr;
  return entry ? entry->channel.get() : nullptr;
}
}  // namespace

int SND_ChannelIsActive(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c && c->active() ? 1 : 0;
}

std::uint64_t SND_ChannelGetPosition(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  // Not tied to the channel being active, so the final position can still be read after a song has
  // ended.
  return c ? c->position.load() : 0;
}

std::uint32_t SND_ChannelGetLevel(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c && c->active() ? c->level.load() : 0;
}

int SND_ChannelStop(SND_HANDLE channel) {
  Engine* engine = Running();
  Entry* entry = engine ? engine->find(channel) : nullptr;
  if (!entry) return 0;
  // The entry stays in the table, so the handle must still be freed. A channel that has already
  // ended also gives 1.
  entry->channel->stopped = true;
  return 1;
}

int SND_ChannelPause(SND_HANDLE channel) {
  Engine* engine = Running();
  Entry* entry = engine ? engine->find(channel) : nullptr;
  if (!entry || !entry->channel->active()) return 0;
  entry->channel->paused = true;
  return 1;
}

int SND_EffectPlay(const std::int16_t* frames, std::size_t frameCount) {
  Engine* engine = Running();
  if (!engine || !frames || frameCount == 0) return 0;
  // `frameCount` counts stereo frames, so 100 frames copy 200 samples. The copy is complete before
  // the call returns, and the caller may then reuse its buffer.
  engine->mixer->playEffect(
      std::make_shared<const sndlib::EffectFrames>(frames, frames + frameCount * sndlib::OutputChannels));
  return 1;
}
