// A PulseAudio server's playback stream as output (PipeWire's server
// speaks the same protocol).
//
// The stream keeps about a second of sound on the server and asks for a
// quarter of a second at a time, so the thread that renders it (libpulse's
// mainloop thread, the output thread here) wakes a few times a second.
// Only what carries sound is written: with nothing to play the server runs
// dry and asks for nothing, and the thread sleeps until wake() says there
// is sound again. A command that changes what plays comes through flush(),
// which drops what waits on the server, so it is heard at once; Pause corks
// the stream where it is. After two seconds of silence heard, the stream
// is corked too, so that the server may let the sink sleep; the next sound
// uncorks it.
//
// A server that goes away (killed, restarted after an update, the user's
// session switched) is noticed at once, as its connection closes: the
// clock of what is heard stops at the frame last heard, nothing more is
// rendered, and the handler is told. reconnect() connects again, to a
// server that answers by then, with a new stream; none of the dead one's
// calls is made any more (libpulse asserts on a stream of a failed
// context).
//
// Threads: the GUI thread (open, pause, resume, close, flush, the name),
// the decoder thread (wake) and the mainloop thread (the callbacks, which
// render) meet under the mainloop's lock; latencyFrames() reads atomics
// only. wake() and fill() meet through `hungry_` with a fence on either
// side: either fill() sees the sound that wake() announces, or wake() sees
// that fill() went short and has it run again.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Channel.h"
#include "PulseOutput.h"
#include "Voice.h"

namespace sndlib {

namespace {

using Clock = std::chrono::steady_clock;

// Silence heard for this long corks the stream.
constexpr pa_usec_t Standby = 2 * PA_USEC_PER_SEC;
// Silence written after the last sound (of the last song, or before sound
// that is late): a server that plays whole periods only (PipeWire's) would
// otherwise keep a song's last few milliseconds until more sound came.
constexpr std::uint32_t PadFrames = 4096;
// When sound is merely late, the silence comes once the server should have
// played all it had.
constexpr pa_usec_t PadAfter = 30 * PA_USEC_PER_MSEC;
// A change of what plays (a pause, a stop, a seek, a skip) is heard this
// long after it is asked for: what is heard until then is played on as it
// was, and then fades out over FadeFrames, so that the sound is not cut
// at full amplitude. Long enough for what the server has handed to a
// sink that cannot take it back (a period of PipeWire's, a pipe's buffer).
constexpr std::uint64_t CutMarginFrames = OutputRate * 30 / 1000;
// How much of what was written before what plays is written again at a cut.
constexpr std::uint64_t RewriteFrames = OutputRate / 4;
// What was written is kept this long, for the fade.
constexpr std::uint64_t KeptFrames = 2 * OutputRate;
// The silence written after a cut's fade, and how close the server may be
// to it for sound to be written over it still.
constexpr std::size_t CutPadFrames = 2048;
constexpr std::uint64_t CutSafetyFrames = OutputRate * 5 / 1000;
// A held stream is corked this long after its fade should have played,
// and the padding after it.
constexpr pa_usec_t CorkAfterFade = PadAfter + PadFrames * PA_USEC_PER_SEC / OutputRate + 50 * PA_USEC_PER_MSEC;
// How long a server has to answer at open.
constexpr pa_usec_t ConnectWait = 1000 * PA_USEC_PER_MSEC;
// About a second on the server, asked for a quarter of a second at a time.
constexpr std::uint32_t BufferBytes = OutputRate * BytesPerFrame;
constexpr std::uint32_t RequestBytes = BufferBytes / 4;

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

void Drop(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

class PulseOutput final : public OutputBackend {
 public:
  ~PulseOutput() override { close(); }

  bool open(RenderFunction render) override {
    render_ = std::move(render);
    loop_ = pa_threaded_mainloop_new();
    if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
      close();
      return false;
    }
    bool ready;
    {
      LoopLock lock(loop_);
      ready = connect();
    }
    if (!ready) close();
    return ready;
  }

  void setLostHandler(std::function<void()> handler) override { lostHandler_ = std::move(handler); }

  bool lost() const override { return failed_.load(); }

  void setVolumeHandler(std::function<void(double)> handler) override { volumeHandler_ = std::move(handler); }
  void setIdleQuery(std::function<bool()> idle) override { idle_ = std::move(idle); }

  bool setVolume(double gain) override {
    if (!loop_) return false;
    LoopLock lock(loop_);
    volume_ = pa_sw_volume_from_linear(std::clamp(gain, 0.0, 1.0));
    volumeSet_ = true;
    if (stream_ && !failed_.load()) {
      pa_cvolume volume;
      pa_cvolume_set(&volume, OutputChannels, volume_);
      Drop(pa_context_set_sink_input_volume(context_, pa_stream_get_index(stream_), &volume, nullptr, nullptr));
    }
    return true;
  }

  bool reconnect() override {
    if (!loop_) return false;
    LoopLock lock(loop_);
    if (!failed_.load()) return true;
    disconnect();
    if (!connect()) {
      disconnect();
      return false;
    }
    // A new stream, corked, with nothing on the server: all that was
    // written is heard, or lost with the server.
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    flushedAt_ = written;
    storeClock(written);
    standby_ = false;
    hungry_.store(false);
    running_.store(false);
    failed_.store(false);
    return true;
  }

  // What a cut left to fade out is heard first: the stream is corked once
  // it has played.
  void pause() override {
    if (!stream_) return;
    LoopLock lock(loop_);
    running_.store(false);
    if (failed_.load()) return;
    const std::uint64_t playing = playingNow();
    const std::uint64_t tail = index_ > playing ? index_ - playing : 0;
    if (tail == 0) {
      Drop(pa_stream_cork(stream_, 1, nullptr, nullptr));
      noteClock();
      return;
    }
    pa_context_rttime_restart(context_, corkTimer_,
                              pa_rtclock_now() + tail * PA_USEC_PER_SEC / OutputRate + CorkAfterFade);
  }


  bool resume() override {
    if (!stream_) return false;
    LoopLock lock(loop_);
    if (failed_.load()) return false;
    pa_context_rttime_restart(context_, corkTimer_, PA_USEC_INVALID);
    Drop(pa_stream_cork(stream_, 0, nullptr, nullptr));
    running_.store(true);
    // The sound held in the mixer is rendered now: the server asked for
    // the room while it was held.
    pa_threaded_mainloop_get_api(loop_)->defer_enable(defer_, 1);
    if (standby_) {
      standby_ = false;
      storeClock(written_.load(std::memory_order_relaxed));
    }
    noteClock();
    return true;
  }

  void close() override {
    if (!loop_) return;
    {
      LoopLock lock(loop_);
      // What plays still is heard to its end (a song the program waited
      // for), within a bound; a held or stopped stream has nothing to wait for.
      if (stream_ && running_.load() && !failed_.load() && latencyFrames() > 0) drain();
      disconnect();
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    render_ = nullptr;
  }

  // A lost server was told through the handler, which decides.
  bool wake() override {
    if (failed_.load()) return true;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!hungry_.load(std::memory_order_relaxed) || !stream_) return true;
    LoopLock lock(loop_);
    if (failed_.load()) return true;
    if (standby_) {
      // Out of standby: nothing waits on the server, all is heard.
      standby_ = false;
      Drop(pa_stream_cork(stream_, 0, nullptr, nullptr));
      storeClock(written_.load(std::memory_order_relaxed));
    }
    pa_threaded_mainloop_get_api(loop_)->defer_enable(defer_, 1);
    return true;
  }

  void flush(const std::function<void(std::uint64_t)>& change) override {
    if (!stream_) {
      change(NotKnown);
      return;
    }
    LoopLock lock(loop_);
    if (failed_.load()) {
      change(NotKnown);
      return;
    }
    const Cut plan = planCut();
    // The frame of the render function's count where the fade ends.
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    change(written - std::min(written, index_ - plan.end));
    cut(plan);
    // Nothing written before is heard any more, but for the short fade.
    flushedAt_ = written_.load(std::memory_order_relaxed);
    storeClock(flushedAt_);
    // The server asks for the room it has again; the sound after the
    // change is written now in case it is ready.
    pa_threaded_mainloop_get_api(loop_)->defer_enable(defer_, 1);
  }

  std::uint64_t latencyFrames() const override {
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    std::uint64_t frame = 0;
    Clock::time_point when;
    for (;;) {
      const std::uint32_t before = clockSeq_.load(std::memory_order_acquire);
      frame = clockFrame_.load(std::memory_order_relaxed);
      when = Clock::time_point(Clock::duration(clockTime_.load(std::memory_order_relaxed)));
      std::atomic_thread_fence(std::memory_order_acquire);
      if (!(before & 1) && clockSeq_.load(std::memory_order_relaxed) == before) break;
    }
    // Played on since it was measured, as long as the stream runs.
    if (running_.load(std::memory_order_relaxed)) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - when).count();
      if (elapsed > 0) frame += std::uint64_t(elapsed) * OutputRate / 1000000;
    }
    return written - std::min(frame, written);
  }

  void setStreamName(const std::string& name) override {
    if (!stream_) return;
    LoopLock lock(loop_);
    name_ = name;
    if (failed_.load()) return;
    pa_proplist* props = pa_proplist_new();
    // A name of no valid UTF-8 (a tag's) is shown with its bad bytes
    // replaced.
    char* clean = pa_utf8_filter(name.c_str());
    pa_proplist_sets(props, PA_PROP_MEDIA_NAME, clean ? clean : "");
    pa_xfree(clean);
    Drop(pa_stream_proplist_update(stream_, PA_UPDATE_REPLACE, props, nullptr, nullptr));
    pa_proplist_free(props);
  }

 private:
  // Connects a new context and stream, within ConnectWait in all. Under the
  // lock.
  bool connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Korvalen");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "korvalen-player");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Korvalen", props);
    pa_proplist_free(props);
    if (!context_) return false;
    timedOut_ = false;
    pa_context_set_state_callback(context_, &Signal, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + ConnectWait, &TimedOut, this);
    const bool ready = waitContext() && openStream() && waitStream();
    pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    if (!ready) return false;
    pa_context_set_state_callback(context_, &ContextState, this);
    // The stream's volume as the desktop's mixer moves it.
    pa_context_set_subscribe_callback(context_, &Subscribed, this);
    Drop(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
    defer_ = pa_threaded_mainloop_get_api(loop_)->defer_new(pa_threaded_mainloop_get_api(loop_), &Deferred, this);
    if (!defer_) return false;
    pa_threaded_mainloop_get_api(loop_)->defer_enable(defer_, 0);
    idleTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &Idle, this);
    padTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &Pad, this);
    corkTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &CorkHeld, this);
    return idleTimer_ != nullptr && padTimer_ != nullptr && corkTimer_ != nullptr;
  }

  // Lets go of the context and the stream, alive or dead. Under the lock.
  void disconnect() {
    if (stream_) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
      if (pa_stream_get_state(stream_) == PA_STREAM_READY && !failed_.load()) pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (defer_) pa_threaded_mainloop_get_api(loop_)->defer_free(defer_);
    defer_ = nullptr;
    if (idleTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(idleTimer_);
    idleTimer_ = nullptr;
    if (padTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(padTimer_);
    padTimer_ = nullptr;
    if (corkTimer_) pa_threaded_mainloop_get_api(loop_)->time_free(corkTimer_);
    corkTimer_ = nullptr;
    index_ = 0;
    streamEnd_ = 0;
    cutEnd_ = 0;
    paddedTo_ = padArmedAt_ = 0;
    silent_ = {};
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }

  // The server or the stream went away. Mainloop thread, under the lock.
  void lose() {
    if (failed_.load()) return;
    // What was heard by now is all that is heard.
    storeClock(written_.load(std::memory_order_relaxed) - latencyFrames());
    running_.store(false);
    failed_.store(true);
    if (lostHandler_) lostHandler_();
  }

  // Waits until the server has played what it holds, two seconds at most.
  // Under the lock.
  void drain() {
    timedOut_ = false;
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + 2 * PA_USEC_PER_SEC, &TimedOut, this);
    pa_operation* operation = pa_stream_drain(stream_, &Drained, this);
    while (operation && pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !timedOut_ && !failed_.load())
      pa_threaded_mainloop_wait(loop_);
    Drop(operation);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  }

  bool waitContext() {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state) || timedOut_) return false;
      pa_threaded_mainloop_wait(loop_);
    }
  }

  bool openStream() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(OutputRate), std::uint8_t(OutputChannels)};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    // The song's name, when one was given (the stream's name is its
    // media.name).
    char* name = pa_utf8_filter(name_.empty() ? "Korvalen" : name_.c_str());
    stream_ = pa_stream_new_with_proplist(context_, name ? name : "Korvalen", &format, nullptr, props);
    pa_xfree(name);
    pa_proplist_free(props);
    if (!stream_) return false;
    pa_stream_set_state_callback(stream_, &Signal, this);
    pa_stream_set_write_callback(stream_, &Write, this);
    pa_stream_set_latency_update_callback(stream_, &LatencyUpdate, this);
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = BufferBytes;
    attr.prebuf = BytesPerFrame;  // plays as soon as sound comes
    attr.minreq = RequestBytes;
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    // At the player's volume, whatever the server kept of an earlier stream.
    pa_cvolume volume;
    pa_cvolume_set(&volume, OutputChannels, volume_);
    return pa_stream_connect_playback(stream_, nullptr, &attr, flags, volumeSet_ ? &volume : nullptr, nullptr) == 0;
  }

  bool waitStream() {
    for (;;) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state) || timedOut_) return false;
      pa_threaded_mainloop_wait(loop_);
    }
    pa_stream_set_state_callback(stream_, &StreamState, this);
    return true;
  }

  // Writes as much as the server has room for, as far as the mixer has
  // sound. Mainloop thread.
  void fill() {
    if (!stream_ || !render_ || failed_.load()) return;
    std::size_t room = pa_stream_writable_size(stream_);
    if (room == std::size_t(-1)) return;
    hungry_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Silence after a cut is written over by the sound after it, unless
    // the server is about to play it, or has (after a pause).
    if (streamEnd_ > index_ && playingNow() + CutSafetyFrames >= index_) index_ = streamEnd_;
    while (room >= BytesPerFrame) {
      void* data = nullptr;
      std::size_t bytes = room;
      if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data || bytes < BytesPerFrame) break;
      const std::size_t frames = bytes / BytesPerFrame;
      const std::size_t sound = render_(static_cast<std::int16_t*>(data), frames);
      if (sound == 0) {
        pa_stream_cancel_write(stream_);
        break;
      }
      if (!send(data, sound)) break;
      written_.store(written_.load(std::memory_order_relaxed) + sound, std::memory_order_release);
      room -= sound * BytesPerFrame;
      if (sound < frames) break;
    }
    if (room < BytesPerFrame) hungry_.store(false, std::memory_order_relaxed);
    noteClock();
    // Short of sound: once what was written is heard and silence follows
    // for Standby, the stream may sleep.
    if (hungry_.load(std::memory_order_relaxed) && !standby_) {
      if (running_.load()) armStandby();
      // The last song's end goes out at once; anything else (sound that is
      // late, what a cut left before a song that comes next) once the
      // server should have played it.
      if (idle_ && idle_() && written_.load(std::memory_order_relaxed) != flushedAt_) {
        padArmedAt_ = index_;
        pad();
      } else {
        armPad();
      }
    }
  }

  // Writes `frames` frames of `data` at index_ and keeps them. Under the
  // lock; `data` from pa_stream_begin_write.
  // `sound`: what the render function gave; otherwise silence, or what
  // a cut writes again.
  bool send(void* data, std::size_t frames, bool sound = true) {
    keep(static_cast<const std::int16_t*>(data), index_, frames);
    if (pa_stream_write(stream_, data, frames * BytesPerFrame, nullptr, std::int64_t(index_ * BytesPerFrame),
                        PA_SEEK_ABSOLUTE) < 0)
      return false;
    if (sound)
      soundAt(index_, index_ + frames);
    else
      noSound(index_, index_ + frames);
    index_ += frames;
    streamEnd_ = index_;
    return true;
  }
  // Copies frames into the kept ones, at their stream index.
  void keep(const std::int16_t* from, std::uint64_t at, std::size_t frames) {
    for (std::size_t done = 0; done < frames;) {
      const std::size_t slot = std::size_t((at + done) % KeptFrames);
      const std::size_t run = std::min<std::size_t>(frames - done, KeptFrames - slot);
      std::memcpy(kept_.data() + slot * OutputChannels, from + done * OutputChannels, run * BytesPerFrame);
      done += run;
    }
  }
  void recall(std::int16_t* to, std::uint64_t at, std::size_t frames) const {
    for (std::size_t done = 0; done < frames;) {
      const std::size_t slot = std::size_t((at + done) % KeptFrames);
      const std::size_t run = std::min<std::size_t>(frames - done, KeptFrames - slot);
      std::memcpy(to + done * OutputChannels, kept_.data() + slot * OutputChannels, run * BytesPerFrame);
      done += run;
    }
  }

  // Drops what waits on the server but for the next CutMarginFrames, which
  // fade out over their last FadeFrames (or fewer, as far as there are
  // any): written again from what was kept, at their own places, so that
  // what the server has handed on already goes on seamlessly. Under the
  // lock.
  // Stream indexes: what plays now, where the fade ends, and from where
  // what the server holds is written again.
  struct Cut {
    std::uint64_t playing = 0, end = 0, from = 0;
  };
  Cut planCut() const {
    pa_usec_t delay = 0;
    int negative = 0;
    std::uint64_t queued = 0;
    if (pa_stream_get_latency(stream_, &delay, &negative) == 0 && !negative)
      queued = std::min<std::uint64_t>(delay * OutputRate / PA_USEC_PER_SEC, streamEnd_);
    Cut plan;
    plan.playing = std::min(index_, streamEnd_ - queued);
    plan.end = std::min(index_, plan.playing + CutMarginFrames + FadeFrames);
    // From well before what plays, as far as the server's word on it may
    // be late (the server drops what it has played): a hole there would be
    // heard as a cut.
    const std::uint64_t oldest = index_ > KeptFrames ? index_ - KeptFrames : 0;
    plan.from = std::max({oldest, cutEnd_, plan.playing > RewriteFrames ? plan.playing - RewriteFrames : 0});
    return plan;
  }
  void cut(const Cut& plan) {
    const std::uint64_t end = plan.end, from = plan.from;
    Drop(pa_stream_flush(stream_, nullptr, nullptr));
    cutEnd_ = end;
    index_ = std::min(from, end);
    if (end <= from) return;
    void* data = nullptr;
    const std::size_t frames = std::size_t(end - from);
    // Silence after it, so that a server that plays whole periods only
    // plays the fade to its end; sound that comes next is written over it.
    const std::size_t padding = CutPadFrames;
    std::size_t bytes = (frames + padding) * BytesPerFrame;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data || bytes < (frames + padding) * BytesPerFrame) {
      index_ = end;
      return;
    }
    auto* samples = static_cast<std::int16_t*>(data);
    recall(samples, from, frames);
    std::memset(samples + frames * OutputChannels, 0, padding * BytesPerFrame);
    const std::size_t fade = std::min<std::size_t>(FadeFrames, frames);
    for (std::size_t f = frames - fade; f < frames; ++f) {
      const std::int32_t gain = std::int32_t(frames - f - 1);  // FadeFrames - 1 down to 0
      for (std::size_t c = 0; c < OutputChannels; ++c) {
        std::int16_t& sample = samples[f * OutputChannels + c];
        sample = std::int16_t(std::int32_t(sample) * gain / std::int32_t(FadeFrames));
      }
    }
    send(data, frames + padding, false);
    index_ = end;
    paddedTo_ = end;
  }

  // Mainloop thread, under the lock.
  void armStandby() {
    idleWritten_ = written_.load(std::memory_order_relaxed);
    const pa_usec_t delay = latencyFrames() * PA_USEC_PER_SEC / OutputRate;
    pa_context_rttime_restart(context_, idleTimer_, pa_rtclock_now() + delay + Standby);
  }

  // Mainloop thread, under the lock.
  void armPad() {
    if (index_ == paddedTo_) return;  // what ends the stream is silence already
    pa_usec_t latency = 0;
    int negative = 0;
    // Not knowing where the server plays, it waits for the next fill.
    if (pa_stream_get_latency(stream_, &latency, &negative) != 0 || negative) return;
    padArmedAt_ = index_;
    const std::uint64_t playing = playingNow();
    const pa_usec_t delay = (index_ > playing ? index_ - playing : 0) * PA_USEC_PER_SEC / OutputRate;
    pa_context_rttime_restart(context_, padTimer_, pa_rtclock_now() + delay + PadAfter);
  }

  // The pad timer: all sound written should have been heard by now, and
  // none came since. Mainloop thread, under the lock.
  void pad() {
    if (failed_.load() || standby_ || !hungry_.load(std::memory_order_relaxed) || index_ != padArmedAt_ ||
        index_ == paddedTo_)
      return;
    void* data = nullptr;
    std::size_t bytes = std::size_t(PadFrames) * BytesPerFrame;
    if (pa_stream_begin_write(stream_, &data, &bytes) < 0 || !data) return;
    bytes = std::min<std::size_t>(bytes, std::size_t(PadFrames) * BytesPerFrame) / BytesPerFrame * BytesPerFrame;
    std::memset(data, 0, bytes);
    if (!send(data, bytes / BytesPerFrame, false)) return;
    paddedTo_ = index_;
  }

  // The stream index being played now, as the server last said. Under the
  // lock.
  std::uint64_t playingNow() const {
    pa_usec_t delay = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &delay, &negative) != 0 || negative) return streamEnd_;
    return streamEnd_ - std::min<std::uint64_t>(delay * OutputRate / PA_USEC_PER_SEC, streamEnd_);
  }

  // Stream indexes that carry no sound the render function gave: padding,
  // and what a cut wrote again. Under the lock.
  void noSound(std::uint64_t from, std::uint64_t to) {
    silent_[silentNext_] = {from, to};
    silentNext_ = (silentNext_ + 1) % silent_.size();
  }
  // Sound written over such a region.
  void soundAt(std::uint64_t from, std::uint64_t to) {
    for (auto& [start, end] : silent_) {
      if (start >= from && start < to) start = std::min(end, to);
      if (end > from && end <= to && start < from) end = from;
    }
  }
  // Of [from, to), the frames that carry such sound.
  std::uint64_t soundIn(std::uint64_t from, std::uint64_t to) const {
    std::uint64_t sound = to > from ? to - from : 0;
    for (const auto& [start, end] : silent_) {
      const std::uint64_t a = std::max(start, from), b = std::min(end, to);
      if (b > a) sound -= std::min(sound, b - a);
    }
    return sound;
  }

  // The standby timer. Mainloop thread, under the lock.
  void idle() {
    if (failed_.load() || standby_ || !running_.load() || !hungry_.load(std::memory_order_relaxed)) return;
    if (written_.load(std::memory_order_relaxed) != idleWritten_ || latencyFrames() > 0) {
      armStandby();  // sound came meanwhile: silence counts from its end
      return;
    }
    standby_ = true;
    Drop(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }

  // Takes the server's latest word on what is heard. Under the lock.
  void noteClock() {
    if (!stream_ || failed_.load()) return;
    pa_usec_t delay = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &delay, &negative) != 0) return;
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    // The sound that waits; nothing from before a flush waits any more,
    // whatever the server said before it heard of the flush.
    const std::uint64_t queued =
        negative ? 0 : std::min<std::uint64_t>(delay * OutputRate / PA_USEC_PER_SEC, streamEnd_);
    const std::uint64_t frames =
        std::min<std::uint64_t>(soundIn(streamEnd_ - queued, streamEnd_), written - flushedAt_);
    storeClock(written - frames);
  }

  void storeClock(std::uint64_t frame) {
    const std::uint32_t seq = clockSeq_.load(std::memory_order_relaxed);
    clockSeq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    clockFrame_.store(frame, std::memory_order_relaxed);
    clockTime_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    clockSeq_.store(seq + 2, std::memory_order_release);
  }

  static void Signal(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
  }
  static void Signal(pa_stream*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
  }
  static void Drained(pa_stream*, int, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
  }
  static void TimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* output = static_cast<PulseOutput*>(self);
    output->timedOut_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
  }
  static void ContextState(pa_context* context, void* self) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) static_cast<PulseOutput*>(self)->lose();
  }
  static void StreamState(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseOutput*>(self)->lose();
  }
  // A sink input changed: if it is this stream, its volume is looked up.
  static void Subscribed(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
    auto* output = static_cast<PulseOutput*>(self);
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE || !output->stream_ ||
        output->failed_.load() || index != pa_stream_get_index(output->stream_))
      return;
    Drop(pa_context_get_sink_input_info(context, index, &SinkInputInfo, self));
  }
  static void SinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* self) {
    if (eol || !info) return;
    static_cast<PulseOutput*>(self)->volumeSeen(pa_cvolume_max(&info->volume));
  }
  // The stream's volume on the server: a change not of the player's own is
  // told. Mainloop thread, under the lock.
  void volumeSeen(pa_volume_t volume) {
    if (volumeSet_ && volume == volume_) return;
    volume_ = volume;
    volumeSet_ = true;
    if (volumeHandler_) volumeHandler_(std::min(1.0, pa_sw_volume_to_linear(volume)));
  }

  static void Idle(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutput*>(self)->idle();
  }
  static void Pad(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    static_cast<PulseOutput*>(self)->pad();
  }
  // The fade before a pause has played. Mainloop thread, under the lock.
  static void CorkHeld(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* output = static_cast<PulseOutput*>(self);
    if (output->running_.load() || output->failed_.load() || !output->stream_) return;
    Drop(pa_stream_cork(output->stream_, 1, nullptr, nullptr));
    output->noteClock();
  }
  static void Write(pa_stream*, std::size_t, void* self) { static_cast<PulseOutput*>(self)->fill(); }
  static void LatencyUpdate(pa_stream*, void* self) { static_cast<PulseOutput*>(self)->noteClock(); }
  static void Deferred(pa_mainloop_api* api, pa_defer_event* event, void* self) {
    api->defer_enable(event, 0);
    static_cast<PulseOutput*>(self)->fill();
  }

  RenderFunction render_;
  std::function<void()> lostHandler_;
  std::function<void(double)> volumeHandler_;
  std::function<bool()> idle_;
  // Under the lock: the stream's write index (frames; sound and silence
  // alike), what was written at the last KeptFrames of it, and where the
  // last cut's fade ends (what is before it is not written again).
  std::uint64_t index_ = 0;
  // The stream's end as the server has it: index_, or past it while the
  // silence after a cut may still be written over.
  std::uint64_t streamEnd_ = 0;
  std::vector<std::int16_t> kept_ = std::vector<std::int16_t>(KeptFrames * OutputChannels);
  std::uint64_t cutEnd_ = 0;
  pa_volume_t volume_ = PA_VOLUME_NORM;  // under the lock: the stream's, as set or seen
  bool volumeSet_ = false;
  std::string name_;  // under the lock: the stream's media.name
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_defer_event* defer_ = nullptr;
  pa_time_event* idleTimer_ = nullptr;
  pa_time_event* padTimer_ = nullptr;
  pa_time_event* corkTimer_ = nullptr;
  // Under the lock: index_ when the pad timer was set, and where the latest
  // padding ends.
  std::uint64_t padArmedAt_ = 0;
  std::uint64_t paddedTo_ = 0;
  // Under the lock: the latest regions of the stream without sound.
  std::array<std::pair<std::uint64_t, std::uint64_t>, 4> silent_{};
  std::size_t silentNext_ = 0;
  bool timedOut_ = false;          // under the lock, while connecting
  bool standby_ = false;           // under the lock: corked for silence
  std::uint64_t idleWritten_ = 0;  // under the lock: written_ when the silence began
  std::uint64_t flushedAt_ = 0;    // under the lock: written_ at the last flush
  std::atomic<bool> failed_{false};  // the server or the stream went away
  std::atomic<bool> hungry_{false};  // the last fill had less sound than room
  std::atomic<bool> running_{false};  // not corked
  std::atomic<std::uint64_t> written_{0};  // frames written, mainloop thread
  // What is heard: the frame of written_'s count heard at a time, guarded
  // by a sequence number (odd while written).
  std::atomic<std::uint32_t> clockSeq_{0};
  std::atomic<std::uint64_t> clockFrame_{0};
  std::atomic<Clock::rep> clockTime_{0};
};

}  // namespace

namespace detail {

std::unique_ptr<OutputBackend> MakePulseStream() { return std::make_unique<PulseOutput>(); }

}  // namespace detail

}  // namespace sndlib
