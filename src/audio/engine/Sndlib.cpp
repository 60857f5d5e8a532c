#include "Sndlib.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "DecodeThread.h"
#include "Mixer.h"
#include "ModuleVoice.h"
#include "OpenError.h"
#include "OutputBackend.h"
#include "StreamVoice.h"

namespace {

using sndlib::Channel;
using sndlib::ChannelState;

// --- Errors ---------------------------------------------------------------

struct LastError {
  int code = SND_OK;
  std::string text;
};

LastError& TheLastError() {
  static LastError error;
  return error;
}

int Fail(int code, std::string text) {
  TheLastError() = {code, std::move(text)};
  return 0;
}

void Succeed() {
  LastError& error = TheLastError();
  error.code = SND_OK;
  error.text.clear();
}

int Done() {
  Succeed();
  return 1;
}

// Why a file did not open, for the user.
int FailToOpen(const sndlib::OpenError& error, const char* formatText) {
  switch (error.failure) {
    case sndlib::OpenFailure::Missing:
      return Fail(SND_ERROR_FILEOPEN, std::strerror(error.systemError ? error.systemError : ENOENT));
    case sndlib::OpenFailure::NotAFile:
      return Fail(SND_ERROR_NOTFILE, error.systemError == EISDIR ? "it is a folder" : "it is not a regular file");
    case sndlib::OpenFailure::Unreadable:
      return Fail(SND_ERROR_READ, std::strerror(error.systemError ? error.systemError : EIO));
    case sndlib::OpenFailure::TooLarge:
      // Only modules are read whole, so only they have a bound.
      return Fail(SND_ERROR_FORMAT, "too large to be a module");
    case sndlib::OpenFailure::NoDecoder:
      return Fail(SND_ERROR_DECODER, error.moduleError ? error.moduleError : "no decoder module");
    case sndlib::OpenFailure::Format:
    case sndlib::OpenFailure::None:
      break;
  }
  return Fail(SND_ERROR_FORMAT, formatText);
}

// --- End and loss callbacks -------------------------------------------------

template <typename Proc>
struct Callback {
  std::mutex mutex;  // held while the callback runs, so a change waits for it
  Proc proc = nullptr;
  void* user = nullptr;

  void set(Proc newProc, void* newUser) {
    std::lock_guard lock(mutex);
    proc = newProc;
    user = newUser;
  }
};

Callback<SND_ENDPROC>& TheEndCallback() {
  static Callback<SND_ENDPROC> callback;
  return callback;
}

Callback<SND_LOSTPROC>& TheLostCallback() {
  static Callback<SND_LOSTPROC> callback;
  return callback;
}

Callback<SND_VOLUMEPROC>& TheVolumeCallback() {
  static Callback<SND_VOLUMEPROC> callback;
  return callback;
}

void ReportEnd(std::uint32_t handle) {
  auto& callback = TheEndCallback();
  std::lock_guard lock(callback.mutex);
  if (callback.proc) callback.proc(handle, callback.user);
}

// --- Waiting for a file ------------------------------------------------------

struct WaitProc {
  SND_WAITPROC proc = nullptr;
  void* user = nullptr;
};

WaitProc& TheWaitProc() {
  static WaitProc wait;  // the GUI thread's alone
  return wait;
}

// --- The running layer -------------------------------------------------------

struct Entry {
  enum class Kind { Music, Stream } kind;
  std::shared_ptr<Channel> channel;
  std::string name;            // music: the module's title
  std::uint64_t length = 0;    // music: orders; stream: bytes
  std::uint64_t duration = 0;  // music: microseconds, as estimated at load
  SND_HANDLE follower = 0;     // the channel last queued behind this one
  std::string artist{};        // music: the module's artist
};

SND_HANDLE& LastHandle() {
  static SND_HANDLE last = 0;  // across SND_Init calls, so handles are not reused at once
  return last;
}

// Everything the layer holds between SND_Init and SND_Free. Only the GUI
// thread touches it; the output thread sees the mixer alone, the decoder
// thread the channels it was given.
struct Engine;
// The output is lost (its sound server went away): tries a server again,
// and the songs that play go on from the frame last heard. False when none
// answers; whoever listens for a lost output is told again.
bool ReconnectLost(Engine& engine);
// Holds a sound server's output where it is heard (see SND_Pause).
void HoldWhereHeard(Engine& engine);

struct Engine {
  sndlib::DecoderInbox inbox;
  sndlib::Mixer mixer{inbox};
  std::unique_ptr<sndlib::OutputBackend> output;
  std::unique_ptr<sndlib::DecodeThread> decoder;
  std::unordered_map<SND_HANDLE, Entry> handles;
  std::vector<std::unique_ptr<const sndlib::EffectFrames>> effects;
  // The output is held (SND_Pause): what waits in it is not heard on.
  std::atomic<bool> held{false};
  // The player's volume, as a gain: the mixer's, or the output's own when
  // it has one (a sound server's stream), the mixer then at unity.
  std::atomic<double> gain{1.0};

  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // The members would go in reverse order, the effects and channels before
  // the output that renders them: the output stops first, then the decoder
  // thread lets go of the channels.
  ~Engine() { shutDown(); }

  void shutDown() {
    if (output) output->close();
    for (auto& [handle, entry] : handles) entry.channel->stop();
    decoder.reset();
  }

  // The output could not be opened for sound: the songs playing end as
  // failed, here and now (the decoder thread tells their ends). Left to the
  // decoder thread, which fails whatever plays when it next looks, a song
  // started in between would fail too, though its own sound may find the
  // device back.
  int outputLost() {
    for (auto& [handle, entry] : handles)
      if (entry.channel->playing()) entry.channel->fail(inbox.ends.fetch_add(1, std::memory_order_relaxed) + 1);
    inbox.songEnded.store(true, std::memory_order_release);
    inbox.wake.post();
    return Fail(SND_ERROR_DEVICE, "the sound device could not be opened");
  }

  int wakeOutput() { return output->wake() ? Done() : outputLost(); }

  SND_HANDLE add(Entry::Kind kind, std::unique_ptr<sndlib::Voice> voice, std::string name, std::uint64_t length,
                 std::uint64_t duration = 0) {
    SND_HANDLE& last = LastHandle();
    do {
      ++last;
    } while (last == 0 || handles.count(last));
    const auto position = kind == Entry::Kind::Music ? sndlib::PositionKind::BlockTag : sndlib::PositionKind::BytesHeard;
    Entry entry{kind, std::make_shared<Channel>(last, position, std::move(voice)), std::move(name), length, duration};
    entry.channel->countIn(&mixer.liveChannels());
    handles.emplace(last, std::move(entry));
    Succeed();
    return last;
  }

  Entry* find(SND_HANDLE handle) {
    const auto it = handles.find(handle);
    if (it == handles.end()) {
      Fail(SND_ERROR_HANDLE, "no such handle");
      return nullptr;
    }
    return &it->second;
  }

  Entry* find(SND_HANDLE handle, Entry::Kind kind) {
    Entry* entry = find(handle);
    if (entry && entry->kind != kind) {
      Fail(SND_ERROR_HANDLE, "no such handle");
      return nullptr;
    }
    return entry;
  }

  int play(Entry* entry) {
    if (!entry) return 0;
    // A sound server that went away is tried again for a song that starts.
    if (output->lost()) ReconnectLost(*this);
    Channel& channel = *entry->channel;
    if (channel.begin()) {
      channel.paused = false;
      decoder->play(entry->channel);
      return Done();
    }
    // A queued song starts at once (it is decoded already), a paused one
    // goes on; a stopped or ended one is not heard again, paused or not.
    if (channel.startQueued() || (channel.playing() && channel.paused.exchange(false)))
      return wakeOutput();  // an output that sleeps while nothing is heard
    if (channel.playing()) return Done();
    return Fail(SND_ERROR_HANDLE, "the channel has ended");
  }

  int playAfter(Entry* entry, Entry* before) {
    if (!entry || !before) return 0;
    Channel& channel = *entry->channel;
    if (channel.currentState() != ChannelState::Loaded)
      return Fail(SND_ERROR_HANDLE, "the channel has been played already");
    if (before == entry) return Fail(SND_ERROR_ILLPARAM, "a channel cannot follow itself");
    if (Entry* other = before->follower ? find(before->follower) : nullptr; other && other->channel->queued())
      return Fail(SND_ERROR_ILLPARAM, "another channel is queued behind it");
    if (before->channel->currentState() == ChannelState::Finished) return play(entry);
    if (!before->channel->playing()) return Fail(SND_ERROR_HANDLE, "the channel it should follow is not playing");
    channel.after = before->channel->handle;
    channel.predecessor = before->channel;
    channel.queue();
    before->follower = channel.handle;
    decoder->play(entry->channel);
    return Done();
  }

  void free(SND_HANDLE handle, Entry::Kind kind) {
    Entry* entry = find(handle, kind);
    if (!entry) return;
    entry->channel->stop();
    handles.erase(handle);
    decoder->wake();
    Succeed();
  }

  // One copy of each different effect sound.
  const sndlib::EffectFrames* effect(const std::int16_t* frames, std::size_t samples) {
    for (const auto& known : effects)
      if (known->size() == samples && std::equal(known->begin(), known->end(), frames)) return known.get();
    effects.push_back(std::make_unique<const sndlib::EffectFrames>(frames, frames + samples));
    return effects.back().get();
  }
};

std::unique_ptr<Engine>& TheEngine() {
  static std::unique_ptr<Engine> engine;
  return engine;
}

Engine* Running() {
  Engine* engine = TheEngine().get();
  if (!engine) Fail(SND_ERROR_INIT, "the sound output is not running");
  return engine;
}

// The running layer's entry for the handle (of the kind, when given), or
// nullptr with the error set.
Entry* FindEntry(SND_HANDLE handle) {
  Engine* engine = Running();
  return engine ? engine->find(handle) : nullptr;
}

Entry* FindEntry(SND_HANDLE handle, Entry::Kind kind) {
  Engine* engine = Running();
  return engine ? engine->find(handle, kind) : nullptr;
}

Channel* FindChannel(SND_HANDLE handle) {
  Entry* entry = FindEntry(handle);
  if (entry) Succeed();
  return entry ? entry->channel.get() : nullptr;
}

int OutputFailure(const sndlib::OutputBackend& output) {
  const int error = output.error();
  if (error == 0) return SND_OK;
  Fail(SND_ERROR_OUTPUT, std::strerror(error));
  return SND_ERROR_OUTPUT;
}

// The most delay (frames rendered, not heard yet) of an output that plays
// each block about as it is rendered: the SDL device's and a WAV file's
// are none, a sound server's is most of a second.
constexpr std::uint64_t PlaysAsRendered = 2 * sndlib::DeviceBlockFrames;

// The output frame being heard now, in the mixer's count.
std::uint64_t FrameHeardNow(const Engine& engine) {
  const std::uint64_t rendered = engine.mixer.outputFrames();
  const std::uint64_t delay = engine.output->latencyFrames();
  return rendered > delay ? rendered - delay : 0;
}

// How many output frames are yet to be heard before the channel's last one
// is; 0 once it is, and always with an output that plays what it is given
// at once.
// NeverHeard while the output is held.
std::uint64_t FramesUntilEndHeard(const Engine& engine, const Channel& channel) {
  if (engine.output->latencyFrames() == 0) return 0;
  const std::uint64_t last = channel.lastFrameAt.load(std::memory_order_relaxed);
  const std::uint64_t now = FrameHeardNow(engine);
  if (last <= now) return 0;
  return engine.held.load(std::memory_order_relaxed) || engine.output->lost() ? sndlib::DecodeThread::NeverHeard
                                                                              : last - now;
}

// A song that played to its end is over once its last frame is heard.
bool EndHeard(const Engine& engine, const Channel& channel) {
  return channel.currentState() == ChannelState::Finished && FramesUntilEndHeard(engine, channel) == 0;
}

}  // namespace

int SND_ErrorGetCode() { return TheLastError().code; }

const char* SND_ErrorGetText() { return TheLastError().text.c_str(); }

std::uint32_t SND_GetVersion() {
  Succeed();
  return 0x00080000;
}

namespace {

enum class OutputChoice { Server, Sdl, Either };

// KORVALEN_OUTPUT=pulse or =sdl forces one output; anything else is
// ignored, once said on stderr. Otherwise a sound server's stream when one
// answers, unless the SDL device is asked for: SDL_AUDIODRIVER names one of
// SDL's drivers, or `device` is not the default one.
OutputChoice ChosenOutput(int device) {
  if (const char* named = std::getenv("KORVALEN_OUTPUT"); named && *named) {
    if (std::strcmp(named, "pulse") == 0) return OutputChoice::Server;
    if (std::strcmp(named, "sdl") == 0) return OutputChoice::Sdl;
    static std::once_flag warned;
    std::call_once(warned, [] {
      std::fputs("korvalen: KORVALEN_OUTPUT is neither \"pulse\" nor \"sdl\": ignored\n", stderr);
    });
  }
  if (const char* driver = std::getenv("SDL_AUDIODRIVER"); (driver && *driver) || device != -1)
    return OutputChoice::Sdl;
  return OutputChoice::Either;
}

}  // namespace

namespace {

// Tells whoever listens that the output is lost; without a listener, the
// songs that play end as failed, as on a device that could not be opened.
// Any thread.
void TellLost(sndlib::DecoderInbox& inbox) {
  auto& callback = TheLostCallback();
  std::lock_guard lock(callback.mutex);
  if (callback.proc) {
    callback.proc(callback.user);
    return;
  }
  inbox.outputLost.store(true, std::memory_order_release);
  inbox.wake.post();
}

std::function<void()> MakeLostHandler(sndlib::DecoderInbox& inbox) {
  return [&inbox] { TellLost(inbox); };
}

}  // namespace

int SND_Init(int device, std::uint32_t freq, std::uint32_t /*flags*/, void* /*window*/) {
  if (TheEngine()) return Done();
  if (freq != static_cast<std::uint32_t>(sndlib::OutputRate))
    return Fail(SND_ERROR_ILLPARAM, "the output rate must be 44100 Hz");
  std::string unloaded;
  const OutputChoice choice = ChosenOutput(device);
  if (choice != OutputChoice::Sdl) {
    std::unique_ptr<sndlib::OutputBackend> server = sndlib::MakePulseOutput(&unloaded);
    if (choice == OutputChoice::Server) {
      // The server asked for, and no other output when it does not answer.
      if (!server) return Fail(SND_ERROR_DEVICE, unloaded);
      return SND_InitOutput(std::move(server));
    }
    if (server && SND_InitOutput(std::move(server))) return Done();
    unloaded.clear();
  }
  std::unique_ptr<sndlib::OutputBackend> output = sndlib::MakeSdlOutput(device, std::chrono::seconds(2), &unloaded);
  if (!output) return Fail(SND_ERROR_DEVICE, unloaded);
  return SND_InitOutput(std::move(output));
}

int SND_InitOutput(std::unique_ptr<sndlib::OutputBackend> output) {
  if (TheEngine()) return Done();
  if (!output) return Fail(SND_ERROR_ILLPARAM, "no output");
  auto engine = std::make_unique<Engine>();
  sndlib::Mixer* mixer = &engine->mixer;
  output->setLostHandler(MakeLostHandler(engine->inbox));
  output->setIdleQuery([mixer] { return mixer->idle(); });
  output->setVolumeHandler([running = engine.get()](double gain) {
    running->gain.store(gain);
    auto& callback = TheVolumeCallback();
    std::lock_guard lock(callback.mutex);
    if (callback.proc) callback.proc(gain, callback.user);
  });
  if (!output->open([mixer](std::int16_t* out, std::size_t frames) { return mixer->render(out, frames); })) {
    const int error = output->error();
    return Fail(SND_ERROR_DEVICE, error ? std::strerror(error) : "no sound device could be opened");
  }
  engine->output = std::move(output);
  sndlib::OutputBackend* opened = engine->output.get();
  const Engine* running = engine.get();
  engine->decoder = std::make_unique<sndlib::DecodeThread>(
      engine->mixer, engine->inbox, ReportEnd, [opened] { return opened->wake(); },
      [running](const Channel& channel) { return FramesUntilEndHeard(*running, channel); });
  TheEngine() = std::move(engine);
  return Done();
}

int SND_Start() {
  Engine* engine = Running();
  if (!engine) return 0;
  // Nothing changes while no server answers: held it stays.
  if (engine->output->lost() && !ReconnectLost(*engine))
    return Fail(SND_ERROR_DEVICE, "the sound server went away");
  engine->mixer.hold(false);
  const bool resumed = engine->output->resume();
  engine->held.store(false, std::memory_order_relaxed);
  // An end that waits to be heard is heard on from now.
  engine->decoder->wake();
  return resumed ? Done() : engine->outputLost();
}

int SND_Pause() {
  Engine* engine = Running();
  if (!engine) return 0;
  engine->held.store(true, std::memory_order_relaxed);
  // An output that plays each block as it is rendered: what is heard fades
  // out before the output is held. The mixer renders the fade in the next
  // block, which the output asks for within one block's time. An output
  // that asks for none meanwhile is held all the same (its next block, if
  // it comes, carries the fade).
  //
  // An output with a buffer of its own (a sound server's) holds its sound
  // where it is heard, and a fade rendered now would be heard only after
  // all it holds, once it goes on: it is held at once, its sound untouched.
  if (engine->output->latencyFrames() > PlaysAsRendered) {
    // A sound server: it fades out what it is about to play, and drops the
    // rest; each song goes on later from where that fade ends, fading in.
    HoldWhereHeard(*engine);
  } else {
    sndlib::Mixer& mixer = engine->mixer;
    mixer.hold(true);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit =
        Clock::now() + std::chrono::milliseconds(2 * 1000 * sndlib::DeviceBlockFrames / sndlib::OutputRate);
    while (mixer.sounding()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - Clock::now());
      if (left.count() <= 0 || !mixer.quiet().waitFor(left)) break;
    }
  }
  engine->output->pause();
  return Done();
}

int SND_Stop() { return SND_Pause(); }

int SND_Free() {
  auto& engine = TheEngine();
  if (!engine) return Fail(SND_ERROR_INIT, "the sound output is not running");
  // The output first, so nothing renders any more; then the decoder thread,
  // which lets go of the channels it holds; the voices go with the handles.
  engine->shutDown();
  const int failure = OutputFailure(*engine->output);
  engine.reset();
  if (failure != SND_OK) return 0;
  return Done();
}

int SND_OutputCheck() {
  Engine* engine = Running();
  if (!engine) return SND_ERROR_INIT;
  const int failure = OutputFailure(*engine->output);
  if (failure == SND_OK) Succeed();
  return failure;
}

SND_HANDLE SND_MusicLoad(bool fromMemory, const char* file, std::uint32_t, std::uint32_t, std::uint32_t) {
  Engine* engine = Running();
  if (!engine) return 0;
  if (fromMemory || !file) return Fail(SND_ERROR_ILLPARAM, "only files are loaded");
  sndlib::OpenError error;
  const WaitProc wait = TheWaitProc();
  std::unique_ptr<sndlib::ModuleVoice> voice = sndlib::ModuleVoice::open(
      file, &error, wait.proc ? sndlib::ModuleVoice::WaitFunction([wait] { wait.proc(wait.user); }) : nullptr);
  // The wait procedure may have ended the layer meanwhile.
  if (TheEngine().get() != engine) return Fail(SND_ERROR_INIT, "the sound output is not running");
  if (!voice) return FailToOpen(error, "not a module that the decoder reads");
  std::string title = voice->title();
  std::string artist = voice->artist();
  const std::uint32_t orders = voice->orderCount();
  const std::uint64_t duration = voice->durationMicroseconds();
  const SND_HANDLE music = engine->add(Entry::Kind::Music, std::move(voice), std::move(title), orders, duration);
  engine->handles.at(music).artist = std::move(artist);
  return music;
}

std::uint32_t SND_MusicGetLength(SND_HANDLE music) {
  const Entry* entry = FindEntry(music, Entry::Kind::Music);
  if (!entry) return 0;
  Succeed();
  return static_cast<std::uint32_t>(entry->length);
}

int SND_MusicPlay(SND_HANDLE music) {
  Engine* engine = Running();
  return engine ? engine->play(engine->find(music, Entry::Kind::Music)) : 0;
}

const char* SND_MusicGetName(SND_HANDLE music) {
  const Entry* entry = FindEntry(music, Entry::Kind::Music);
  if (!entry) return "";
  Succeed();
  return entry->name.c_str();
}

const char* SND_MusicGetArtist(SND_HANDLE music) {
  const Entry* entry = FindEntry(music, Entry::Kind::Music);
  if (!entry) return "";
  Succeed();
  return entry->artist.c_str();
}

std::uint64_t SND_MusicGetDuration(SND_HANDLE music) {
  const Entry* entry = FindEntry(music, Entry::Kind::Music);
  if (!entry) return 0;
  Succeed();
  return entry->duration;
}

void SND_MusicFree(SND_HANDLE music) {
  if (Engine* engine = Running()) engine->free(music, Entry::Kind::Music);
}

SND_HANDLE SND_StreamCreateFile(bool fromMemory, const char* file, std::uint64_t, std::uint64_t,
                                std::uint32_t flags) {
  Engine* engine = Running();
  if (!engine) return 0;
  if (fromMemory || !file) return Fail(SND_ERROR_ILLPARAM, "only files are played");
  using Decoders = sndlib::StreamVoice::StreamDecoders;
  const Decoders first = (flags & SND_STREAM_FFMPEG) ? Decoders::Ffmpeg
                         : (flags & SND_STREAM_MPEG) ? Decoders::Mpeg
                                                     : Decoders::Sndfile;
  sndlib::OpenError error;
  std::unique_ptr<sndlib::StreamVoice> voice = sndlib::StreamVoice::open(file, &error, first);
  if (!voice) return FailToOpen(error, "no audio that the decoders read");
  const std::uint64_t length = voice->lengthBytes();
  return engine->add(Entry::Kind::Stream, std::move(voice), {}, length);
}

std::uint64_t SND_StreamGetLength(SND_HANDLE stream) {
  const Entry* entry = FindEntry(stream, Entry::Kind::Stream);
  if (!entry) return 0;
  Succeed();
  return entry->length;
}

int SND_StreamPlay(SND_HANDLE stream, bool, std::uint32_t) {
  Engine* engine = Running();
  return engine ? engine->play(engine->find(stream, Entry::Kind::Stream)) : 0;
}

void SND_StreamFree(SND_HANDLE stream) {
  if (Engine* engine = Running()) engine->free(stream, Entry::Kind::Stream);
}

// A song whose end is rendered but not heard yet still plays.
int SND_ChannelIsActive(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  if (!c) return 0;
  return c->playing() || (c->currentState() == ChannelState::Finished && !EndHeard(*TheEngine(), *c)) ? 1 : 0;
}

int SND_ChannelHasEnded(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c && EndHeard(*TheEngine(), *c) ? 1 : 0;
}

int SND_ChannelHasFailed(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c && c->currentState() == ChannelState::Failed ? 1 : 0;
}

int SND_ChannelPlayAfter(SND_HANDLE channel, SND_HANDLE after) {
  Engine* engine = Running();
  if (!engine) return 0;
  Entry* entry = engine->find(channel);
  return engine->playAfter(entry, entry ? engine->find(after) : nullptr);
}

std::size_t SND_HandleCount() {
  Engine* engine = Running();
  if (!engine) return 0;
  Succeed();
  return engine->handles.size();
}

void SND_SetWaitProc(SND_WAITPROC proc, void* user) {
  TheWaitProc() = {proc, user};
  Succeed();
}

void SND_SetEndCallback(SND_ENDPROC proc, void* user) {
  TheEndCallback().set(proc, user);
  Succeed();
}

namespace {

// Where the channel is, as the GUI thread asked: a seek that is not heard
// yet counts as done, so that the display and the desktop follow at once.
struct Whereabouts {
  std::uint64_t framesHeard = 0;
  std::uint64_t position = 0;
};

Whereabouts WhereIs(const Engine& engine, const Channel& channel) {
  const std::uint32_t asked = channel.seekRequests.load(std::memory_order_relaxed);
  if (asked != channel.seekAnswered.load(std::memory_order_acquire)) {
    // Not done yet: the target, as far as it tells.
    Whereabouts pending{channel.framesHeard.load(std::memory_order_relaxed),
                        channel.position.load(std::memory_order_relaxed)};
    const sndlib::Voice::SeekTarget target = Channel::UnpackSeek(channel.seekTarget.load(std::memory_order_relaxed));
    if (target.kind == sndlib::Voice::SeekTarget::Kind::Order) {
      pending.position = target.value;
    } else {
      pending.framesHeard = target.value;
      if (channel.positionKind == sndlib::PositionKind::BytesHeard) pending.position = target.value * sndlib::BytesPerFrame;
    }
    return pending;
  }
  const std::uint32_t epoch = channel.epoch.load(std::memory_order_relaxed);
  const Whereabouts landed{channel.seekLanded.load(std::memory_order_relaxed),
                           channel.seekLandedTag.load(std::memory_order_relaxed)};
  if (channel.heardEpoch.load(std::memory_order_acquire) != epoch && channel.playing()) return landed;
  if (engine.output->latencyFrames() == 0)
    return {channel.framesHeard.load(std::memory_order_relaxed), channel.position.load(std::memory_order_relaxed)};
  // An output that plays later: where the channel was in the frame heard
  // now. Sound of an older seek epoch is what a seek dropped: the place
  // sought is heard next.
  const std::optional<sndlib::HeardHistory::Mark> mark = channel.heard.at(FrameHeardNow(engine));
  if (!mark || mark->epoch != epoch) return epoch == 0 ? Whereabouts{} : landed;
  // Between two blocks: on by what is heard of the next one (a module's
  // position is its block's, from the decoder).
  const std::uint64_t heard = mark->framesHeard + mark->since;
  return {heard, channel.positionKind == sndlib::PositionKind::BytesHeard ? heard * sndlib::BytesPerFrame : mark->position};
}

// Asks the decoder thread to move the channel (the target clamped).
void AskSeek(Channel& channel, const sndlib::Voice::SeekTarget& target, bool fadeIn) {
  channel.seekFadesIn.store(fadeIn, std::memory_order_relaxed);
  channel.seekTarget.store(Channel::PackSeek(target), std::memory_order_relaxed);
  channel.seekRequests.fetch_add(1, std::memory_order_release);
}

void HoldWhereHeard(Engine& engine) {
  engine.output->flush([&engine](std::uint64_t heardUntil) {
    engine.mixer.holdSilently();
    if (heardUntil == sndlib::OutputBackend::NotKnown) return;
    // Each song goes on from its frame where the output's fade ends.
    for (const auto& [handle, entry] : engine.handles) {
      Channel& channel = *entry.channel;
      if (!channel.playing()) continue;
      const std::optional<sndlib::HeardHistory::Mark> mark = channel.heard.at(heardUntil);
      if (mark && mark->epoch == channel.epoch.load(std::memory_order_relaxed))
        AskSeek(channel, {sndlib::Voice::SeekTarget::Kind::Frame, mark->framesHeard + mark->since}, true);
    }
  });
  engine.decoder->wake();
}

int Seek(SND_HANDLE handle, const sndlib::Voice::SeekTarget& target, bool modulesOnly) {
  Engine* engine = Running();
  Entry* entry = engine ? (modulesOnly ? engine->find(handle, Entry::Kind::Music) : engine->find(handle)) : nullptr;
  if (!entry) return 0;
  Channel& channel = *entry->channel;
  if (!channel.playing() && channel.currentState() != ChannelState::Loaded)
    return Fail(SND_ERROR_HANDLE, "the channel is not playing");
  sndlib::Voice::SeekTarget clamped = target;
  if (target.kind == sndlib::Voice::SeekTarget::Kind::Frame) {
    // Past the end is the end, as the voice will land there.
    const std::uint64_t end = entry->kind == Entry::Kind::Stream
                                  ? entry->length / sndlib::BytesPerFrame
                                  : (entry->duration * sndlib::OutputRate + 500000) / 1000000;
    clamped.value = std::min(target.value, end);
  }
  // An output that faded the old place out (it knows where what it held
  // ends) has the new one fade in.
  const auto ask = [&channel, &clamped](std::uint64_t heardUntil) {
    AskSeek(channel, clamped, heardUntil != sndlib::OutputBackend::NotKnown);
  };
  // The old place waiting in the output is not heard any more.
  if (channel.playing())
    engine->output->flush(ask);
  else
    ask(sndlib::OutputBackend::NotKnown);
  engine->decoder->wake();
  return Done();
}

}  // namespace

namespace {

bool ReconnectLost(Engine& engine) {
  if (!engine.output->lost()) return true;
  // Where each song was heard last, before the output's counts start again.
  std::vector<std::pair<SND_HANDLE, std::uint64_t>> heard;
  for (const auto& [handle, entry] : engine.handles)
    if (entry.channel->playing()) heard.emplace_back(handle, WhereIs(engine, *entry.channel).framesHeard);
  if (!engine.output->reconnect()) {
    TellLost(engine.inbox);
    return false;
  }
  // What the server held is gone with it: each song goes on from there.
  for (const auto& [handle, frame] : heard) Seek(handle, {sndlib::Voice::SeekTarget::Kind::Frame, frame}, false);
  if (!engine.held.load(std::memory_order_relaxed)) engine.output->resume();
  engine.decoder->wake();
  return true;
}

}  // namespace

int SND_OutputLost() {
  Engine* engine = Running();
  if (!engine) return 0;
  Succeed();
  return engine->output->lost() ? 1 : 0;
}

void SND_SetOutputLostCallback(SND_LOSTPROC proc, void* user) {
  TheLostCallback().set(proc, user);
  Succeed();
}

std::uint64_t SND_ChannelGetPosition(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c ? WhereIs(*TheEngine(), *c).position : 0;
}

std::uint64_t SND_ChannelGetFramesHeard(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c ? WhereIs(*TheEngine(), *c).framesHeard : 0;
}

int SND_ChannelSeek(SND_HANDLE channel, std::uint64_t frame) {
  return Seek(channel, {sndlib::Voice::SeekTarget::Kind::Frame, frame}, false);
}

int SND_ChannelIsSeeking(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  return c && c->seekRequests.load(std::memory_order_relaxed) != c->seekAnswered.load(std::memory_order_acquire) ? 1
                                                                                                                 : 0;
}

int SND_MusicSetOrder(SND_HANDLE music, std::uint32_t order) {
  return Seek(music, {sndlib::Voice::SeekTarget::Kind::Order, order}, true);
}

int SND_SetVolume(double gain) {
  Engine* engine = Running();
  if (!engine) return 0;
  if (!(gain >= 0.0 && gain <= 1.0)) return Fail(SND_ERROR_ILLPARAM, "the gain must be between 0 and 1");
  if (engine->output->setVolume(gain)) {
    engine->mixer.setGain(1.0);
    engine->gain.store(gain);
  } else {
    engine->mixer.setGain(gain);
    engine->gain.store(engine->mixer.gain());  // as the mixer scales: in 65536ths
  }
  return Done();
}

double SND_GetVolume() {
  Engine* engine = Running();
  if (!engine) return 1.0;
  Succeed();
  return engine->gain.load();
}

void SND_SetVolumeCallback(SND_VOLUMEPROC proc, void* user) {
  TheVolumeCallback().set(proc, user);
  Succeed();
}

std::uint32_t SND_ChannelGetLevel(SND_HANDLE channel) {
  const Channel* c = FindChannel(channel);
  if (!c || !c->playing()) return 0;
  const Engine& engine = *TheEngine();
  if (engine.output->latencyFrames() == 0) return c->level.load(std::memory_order_relaxed);
  // The block heard now, of the sound since the latest seek.
  const std::optional<sndlib::HeardHistory::Mark> mark = c->heard.at(FrameHeardNow(engine));
  return mark && mark->epoch == c->epoch.load(std::memory_order_relaxed) ? mark->level : 0;
}

int SND_ChannelStop(SND_HANDLE channel) {
  Engine* engine = Running();
  Entry* entry = engine ? engine->find(channel) : nullptr;
  if (!entry) return 0;
  Channel& stopped = *entry->channel;
  // A song that is heard stops now, not once the output has played what
  // it holds of it (its end, perhaps, rendered already, which is then told
  // at once); a queued one has nothing there.
  if (stopped.playing() || (stopped.currentState() == ChannelState::Finished && !EndHeard(*engine, stopped)))
    engine->output->flush([&stopped](std::uint64_t) { stopped.stop(); });
  else
    stopped.stop();
  engine->decoder->wake();
  return Done();
}

int SND_SetStreamName(const char* name) {
  Engine* engine = Running();
  if (!engine) return 0;
  if (!name) return Fail(SND_ERROR_ILLPARAM, "no name");
  engine->output->setStreamName(name);
  return Done();
}

int SND_ChannelPause(SND_HANDLE channel) {
  Entry* entry = FindEntry(channel);
  if (!entry) return 0;
  if (!entry->channel->playing()) return Fail(SND_ERROR_HANDLE, "the channel is not playing");
  entry->channel->paused = true;
  return Done();
}

int SND_EffectPlay(const std::int16_t* frames, std::size_t frameCount) {
  Engine* engine = Running();
  if (!engine) return 0;
  if (!frames || frameCount == 0) return Fail(SND_ERROR_ILLPARAM, "no effect sound");
  engine->mixer.playEffect(engine->effect(frames, frameCount * sndlib::OutputChannels));
  return engine->wakeOutput();
}
