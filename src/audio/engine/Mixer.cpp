#include "Mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sndlib {

std::uint32_t PeakLevel(std::uint32_t peak) { return std::min<std::uint32_t>((peak * 128 + 16384) / 32768, 128); }

namespace {

std::uint32_t Magnitude(std::int16_t sample) {
  return static_cast<std::uint32_t>(sample < 0 ? -std::int32_t{sample} : std::int32_t{sample});
}

// Raises the peaks to the largest magnitudes among `frames` frames. Where
// the processor has SSE2 (every x86-64 one), the largest and smallest
// samples are kept eight lanes at a time (even lanes left, odd lanes right)
// with packed max and min instructions; a max over the interleaved
// magnitudes is not vectorised by the compiler and took a fifth of the
// output thread's time.
void RaisePeaks(const std::int16_t* from, std::size_t frames, std::uint32_t& left, std::uint32_t& right) {
  const std::size_t samples = frames * OutputChannels;
  std::int16_t highest[2] = {0, 0}, lowest[2] = {0, 0};
  std::size_t i = 0;
#ifdef __SSE2__
  constexpr std::size_t Lanes = 8;
  __m128i high = _mm_setzero_si128(), low = _mm_setzero_si128();
  for (; i + Lanes <= samples; i += Lanes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    high = _mm_max_epi16(high, v);
    low = _mm_min_epi16(low, v);
  }
  alignas(16) std::int16_t highLanes[Lanes], lowLanes[Lanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(highLanes), high);
  _mm_store_si128(reinterpret_cast<__m128i*>(lowLanes), low);
  for (std::size_t k = 0; k < Lanes; ++k) {
    highest[k % 2] = std::max(highest[k % 2], highLanes[k]);
    lowest[k % 2] = std::min(lowest[k % 2], lowLanes[k]);
  }
#endif
  for (; i < samples; ++i) {
    highest[i % 2] = std::max(highest[i % 2], from[i]);
    lowest[i % 2] = std::min(lowest[i % 2], from[i]);
  }
  left = std::max({left, Magnitude(highest[0]), Magnitude(lowest[0])});
  right = std::max({right, Magnitude(highest[1]), Magnitude(lowest[1])});
}

// Takes `frames` frames of `from` into `out` (copied) or `sum` (added),
// each scaled by the fade's level after a step of `step` (+1: in, -1: out).
void TakeFaded(const std::int16_t* from, std::int16_t* out, std::int32_t* sum, std::size_t frames,
               std::uint32_t& fade, int step) {
  for (std::size_t f = 0; f < frames; ++f) {
    fade = std::uint32_t(std::int32_t(fade) + step);
    for (std::size_t c = 0; c < OutputChannels; ++c) {
      const std::size_t i = f * OutputChannels + c;
      const std::int32_t v = std::int32_t{from[i]} * std::int32_t(fade) / std::int32_t(FadeFrames);
      if (out)
        out[i] = static_cast<std::int16_t>(v);
      else
        sum[i] += v;
    }
  }
}

}  // namespace

void ScaleSamples(std::int16_t* samples, std::size_t count, std::uint32_t gain) {
  // A gain of at most 1 keeps every product within 16 bits.
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>((std::int32_t{samples[i]} * std::int32_t(gain) + 32768) >> 16);
}

Mixer::Mixer(DecoderInbox& decoder) : decoder_(decoder) {}

void Mixer::setGain(double gain) {
  const double clamped = std::clamp(gain, 0.0, 1.0);
  gain_.store(static_cast<std::uint32_t>(std::lround(clamped * UnityGain)), std::memory_order_relaxed);
}

double Mixer::gain() const { return double(gain_.load(std::memory_order_relaxed)) / UnityGain; }

void Mixer::hold(bool held) {
  silentHold_.store(false, std::memory_order_relaxed);
  hold_.store(held, std::memory_order_release);
}

void Mixer::holdSilently() {
  silentHold_.store(true, std::memory_order_relaxed);
  hold_.store(true, std::memory_order_release);
}

bool Mixer::add(Channel* channel) { return arrivals_.push(channel); }

void Mixer::playEffect(const EffectFrames* frames) { requestedEffect_.store(frames, std::memory_order_release); }

void Mixer::takeArrivals() {
  while (playingCount_ < MaxChannels) {
    const std::optional<Channel*> channel = arrivals_.pop();
    if (!channel) break;
    // Also in the middle of a render call (a successor is looked for): the
    // slot starts with nothing heard in this call.
    heard_[playingCount_] = false;
    heardInChunk_[playingCount_] = false;
    starved_[playingCount_] = false;
    peakLeft_[playingCount_] = peakRight_[playingCount_] = 0;
    chunkPeakLeft_[playingCount_] = chunkPeakRight_[playingCount_] = 0;
    playing_[playingCount_++] = *channel;
  }
}

std::size_t Mixer::startSuccessor(std::uint32_t handle) {
  takeArrivals();  // it may have come since this call began
  for (std::size_t slot = 0; slot < playingCount_; ++slot) {
    Channel& channel = *playing_[slot];
    if (channel.after == handle && channel.startQueued()) return slot;
  }
  return NoSlot;
}

void Mixer::takeEffect() {
  if (const EffectFrames* effect = requestedEffect_.exchange(nullptr, std::memory_order_acq_rel)) {
    effect_ = effect;
    effectPosition_ = 0;
  }
}

std::size_t Mixer::takeSong(std::size_t slot, std::int16_t* out, std::int32_t* sum, std::size_t frames) {
  std::size_t taken = 0;
  while (slot != NoSlot && taken < frames) {
    std::size_t next = NoSlot;
    takeAt_ = chunkAt_ + taken;
    taken += take(slot, out ? out + taken * OutputChannels : nullptr, sum ? sum + taken * OutputChannels : nullptr,
                  frames - taken, &next);
    slot = next;
  }
  return taken;
}

std::size_t Mixer::take(std::size_t slot, std::int16_t* out, std::int32_t* sum, std::size_t frames,
                        std::size_t* next) {
  *next = NoSlot;
  Channel& channel = *playing_[slot];
  VoiceBuffer& buffer = channel.buffer;
  Channel::OutputState& state = channel.output;
  std::size_t& inBlock = state.frameInBlock;
  std::uint32_t peakLeft = chunkPeakLeft_[slot], peakRight = chunkPeakRight_[slot];
  std::size_t taken = 0;
  while (taken < frames) {
    // Held or paused: what is heard fades out, and then nothing more is
    // taken. A stopped song is cut at once (the next song follows it
    // without a frame between them), as is the old place of a seek.
    if (!channel.playing()) {
      state.sounding = false;
      break;
    }
    if (heldSilently_) {
      // The output faded it: nothing sounds now, and it fades in later.
      state.sounding = false;
      state.fade = 0;
      break;
    }
    const bool cut = held_ || channel.paused.load(std::memory_order_relaxed);
    if (cut && !state.sounding) break;
    // A seek asked for and not yet done by the decoder thread: the buffer may
    // hold seconds of the old place, and none of it is heard. The song waits
    // (silence, for the moment the decoder takes) until the seek is done, or
    // refused: then it goes on where it was, nothing lost.
    if (channel.seekRequests.load(std::memory_order_acquire) != channel.seekAnswered.load(std::memory_order_acquire)) {
      state.sounding = false;
      starved_[slot] = true;
      break;
    }
    // Sound decoded before the latest seek is not heard any more.
    const std::uint32_t epoch = channel.epoch.load(std::memory_order_acquire);
    const VoiceBuffer::Block* block = buffer.front();
    while (block && Channel::EpochBefore(block->epoch, epoch)) {
      state.sounding = false;
      buffer.pop();
      inBlock = 0;
      block = buffer.front();
    }
    if (!block) {
      starved_[slot] = true;  // the rest of this call is silence for it
      state.sounding = false;
      break;
    }
    const bool fadeOut = cut;
    std::size_t count = std::min<std::size_t>(frames - taken, block->frames - inBlock);
    if (fadeOut) {
      // A song's last frame is not taken for a fade: the song has not ended.
      count = std::min<std::size_t>({count, state.fade, block->frames - inBlock - (block->last ? 1 : 0)});
      if (count == 0) {
        state.fade = 0;
        state.sounding = false;
        continue;
      }
    }
    if (block->epoch != state.epoch) {
      // The first sound after a seek: what is heard counts from its frame,
      // and it fades in where the output faded the old place out.
      state.epoch = block->epoch;
      if (channel.seekFadesIn.load(std::memory_order_relaxed)) state.fade = 0;
      state.framesHeard = block->frame + inBlock;
      channel.framesHeard.store(state.framesHeard, std::memory_order_relaxed);
      if (channel.positionKind == PositionKind::BytesHeard)
        channel.position.store(state.framesHeard * BytesPerFrame, std::memory_order_relaxed);
      channel.heardEpoch.store(block->epoch, std::memory_order_release);
    }
    // What is heard of a module is the block it starts hearing in this chunk.
    if (!heardInChunk_[slot] && channel.positionKind == PositionKind::BlockTag)
      channel.position.store(block->tag, std::memory_order_relaxed);
    heard_[slot] = true;
    heardInChunk_[slot] = true;
    const std::int16_t* from = block->samples.data() + inBlock * OutputChannels;
    std::int16_t* to = out ? out + taken * OutputChannels : nullptr;
    std::int32_t* toSum = sum ? sum + taken * OutputChannels : nullptr;
    RaisePeaks(from, count, peakLeft, peakRight);
    std::size_t plain = count;  // frames at the song's own level
    if (fadeOut) {
      TakeFaded(from, to, toSum, count, state.fade, -1);
      plain = 0;
    } else if (state.fade < FadeFrames) {
      const std::size_t rising = std::min<std::size_t>(count, FadeFrames - state.fade);
      TakeFaded(from, to, toSum, rising, state.fade, +1);
      plain = count - rising;
    }
    if (plain > 0) {
      const std::size_t skip = (count - plain) * OutputChannels;
      if (to) {
        std::memcpy(to + skip, from + skip, plain * BytesPerFrame);
      } else {
        for (std::size_t i = skip; i < count * OutputChannels; ++i) toSum[i] += from[i];
      }
    }
    state.sounding = state.fade > 0;
    taken += count;
    inBlock += count;
    state.framesHeard += count;
    if (inBlock == block->frames) {
      const bool last = block->last;
      buffer.pop();
      inBlock = 0;
      if (last) {
        state.sounding = false;
        // The song's last frame is heard: it is over, unless it was stopped
        // just now, which then decides. How much was heard is published
        // first, so whoever learns of the end reads the whole song heard.
        const std::uint64_t heard = state.framesHeard;
        channel.framesHeard.store(heard, std::memory_order_relaxed);
        if (channel.positionKind == PositionKind::BytesHeard)
          channel.position.store(heard * BytesPerFrame, std::memory_order_relaxed);
        channel.lastFrameAt.store(takeAt_ + taken, std::memory_order_relaxed);
        if (channel.finish(decoder_.ends.fetch_add(1, std::memory_order_relaxed) + 1)) {
          decoder_.songEnded.store(true, std::memory_order_release);
          *next = startSuccessor(channel.handle);
        }
        starved_[slot] = true;
        break;
      }
    }
  }
  chunkPeakLeft_[slot] = peakLeft;
  chunkPeakRight_[slot] = peakRight;
  if (buffer.size() <= buffer.capacity() / 2 && !channel.refillAsked.exchange(true, std::memory_order_acq_rel))
    decoder_.wake.post();
  return taken;
}

std::size_t Mixer::renderChunk(std::int16_t* out, std::size_t frames) {
  // The channels heard from the start of the chunk; one queued behind them
  // joins as they finish, and is not heard from the start itself.
  std::array<std::size_t, MaxChannels> audible;
  std::size_t audibleCount = 0;
  for (std::size_t slot = 0; slot < playingCount_; ++slot) {
    const Channel& channel = *playing_[slot];
    // One that is held or paused is heard while it fades out.
    const bool cut = held_ || channel.paused.load(std::memory_order_relaxed);
    if (starved_[slot] || !channel.playing() || (cut && !channel.output.sounding)) continue;
    audible[audibleCount++] = slot;
  }
  const std::size_t samples = frames * OutputChannels;

  // The common case, one song and no effect, needs no mixing; at full
  // volume the song's own samples go out untouched.
  if (audibleCount == 1 && !effect_) {
    const std::size_t got = takeSong(audible[0], out, nullptr, frames);
    applyGain(out, got);
    std::fill(out + got * OutputChannels, out + samples, std::int16_t{0});
    return got;
  }
  if (audibleCount == 0 && !effect_) {
    std::fill(out, out + samples, std::int16_t{0});
    return 0;
  }

  std::fill_n(sum_.begin(), samples, 0);
  std::size_t sound = 0;
  for (std::size_t i = 0; i < audibleCount; ++i)
    sound = std::max(sound, takeSong(audible[i], nullptr, sum_.data(), frames));
  if (effect_) {
    const std::size_t count = std::min(samples, effect_->size() - effectPosition_);
    const std::int16_t* from = effect_->data() + effectPosition_;
    for (std::size_t i = 0; i < count; ++i) sum_[i] += from[i];
    effectPosition_ += count;
    sound = std::max(sound, count / OutputChannels);
    if (effectPosition_ >= effect_->size()) effect_ = nullptr;
  }
  // Scaled before the clamp, so that songs and effect summed beyond full
  // scale come back within it when the volume allows.
  auto scaled = [this](std::size_t i, std::int64_t gain) {
    return static_cast<std::int16_t>(
        std::clamp<std::int64_t>((std::int64_t{sum_[i]} * gain + UnityGain / 2) >> 16, -32768, 32767));
  };
  std::size_t i = 0;
  for (; i < samples && rampDone_ < FadeFrames; i += OutputChannels) {
    const std::int64_t gain = rampGain();
    for (std::size_t c = 0; c < OutputChannels; ++c) out[i + c] = scaled(i + c, gain);
  }
  if (gainNow_ == UnityGain) {
    for (; i < samples; ++i) out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum_[i], -32768, 32767));
  } else {
    for (; i < samples; ++i) out[i] = scaled(i, gainNow_);
  }
  return sound;
}

void Mixer::noteChunk(std::uint64_t outputFrame) {
  for (std::size_t slot = 0; slot < playingCount_; ++slot) {
    if (heard_[slot]) {
      Channel& channel = *playing_[slot];
      const std::uint64_t heard = channel.output.framesHeard;
      channel.heard.note({outputFrame, heard,
                          channel.positionKind == PositionKind::BytesHeard
                              ? heard * BytesPerFrame
                              : channel.position.load(std::memory_order_relaxed),
                          PeakLevel(chunkPeakLeft_[slot]) | (PeakLevel(chunkPeakRight_[slot]) << 16),
                          channel.output.epoch});
    }
    peakLeft_[slot] = std::max(peakLeft_[slot], chunkPeakLeft_[slot]);
    peakRight_[slot] = std::max(peakRight_[slot], chunkPeakRight_[slot]);
    chunkPeakLeft_[slot] = chunkPeakRight_[slot] = 0;
    heardInChunk_[slot] = false;
  }
}

std::uint32_t Mixer::rampGain() {
  if (rampDone_ < FadeFrames) {
    ++rampDone_;
    const std::int64_t from = gainFrom_, to = gainTarget_;
    gainNow_ = std::uint32_t(from + (to - from) * std::int64_t(rampDone_) / std::int64_t(FadeFrames));
  }
  return gainNow_;
}

void Mixer::applyGain(std::int16_t* out, std::size_t frames) {
  // The ramp moves on with the frames scaled.
  std::size_t f = 0;
  for (; rampDone_ < FadeFrames && f < frames; ++f) {
    const std::uint32_t gain = rampGain();
    ScaleSamples(out + f * OutputChannels, OutputChannels, gain);
  }
  if (gainNow_ != UnityGain) ScaleSamples(out + f * OutputChannels, (frames - f) * OutputChannels, gainNow_);
}

void Mixer::finishRender() {
  bool anySounding = false;
  for (std::size_t slot = 0; slot < playingCount_;) {
    Channel& channel = *playing_[slot];
    if (heard_[slot] || starved_[slot]) {
      channel.framesHeard.store(channel.output.framesHeard, std::memory_order_relaxed);
      if (channel.positionKind == PositionKind::BytesHeard)
        channel.position.store(channel.output.framesHeard * BytesPerFrame, std::memory_order_relaxed);
      channel.level.store(PeakLevel(peakLeft_[slot]) | (PeakLevel(peakRight_[slot]) << 16), std::memory_order_relaxed);
    }
    if (channel.decodable()) {
      anySounding = anySounding || channel.output.sounding;
      ++slot;
      continue;
    }
    // Stopped, finished or failed: the decoder thread may now let go of it. The
    // slot is refilled from the end, so no other slot moves twice.
    channel.outputReleased.store(true, std::memory_order_release);
    decoder_.wake.post();
    --playingCount_;
    playing_[slot] = playing_[playingCount_];
    heard_[slot] = heard_[playingCount_];
    starved_[slot] = starved_[playingCount_];
    peakLeft_[slot] = peakLeft_[playingCount_];
    peakRight_[slot] = peakRight_[playingCount_];
  }
  sounding_.store(anySounding, std::memory_order_release);
  if (!held_) {
    quietTold_ = false;
  } else if (!anySounding && !quietTold_) {
    quietTold_ = true;
    quiet_.post();
  }
}

std::size_t Mixer::render(std::int16_t* out, std::size_t frames) {
  takeArrivals();
  takeEffect();
  held_ = hold_.load(std::memory_order_acquire);
  heldSilently_ = held_ && silentHold_.load(std::memory_order_relaxed);
  const std::uint32_t target = gain_.load(std::memory_order_relaxed);
  if (target != gainTarget_) {
    // While silence goes out, the new volume is there at once; while sound
    // goes out, it is reached over a fade's frames, from the gain heard.
    gainTarget_ = target;
    gainFrom_ = gainNow_;
    rampDone_ = endedInSound_ ? 0 : FadeFrames;
    if (!endedInSound_) gainNow_ = target;
  }
  heard_.fill(false);
  heardInChunk_.fill(false);
  starved_.fill(false);
  peakLeft_.fill(0);
  peakRight_.fill(0);
  chunkPeakLeft_.fill(0);
  chunkPeakRight_.fill(0);
  const std::uint64_t before = outputFrames_.load(std::memory_order_relaxed);

  // Sound carried by each chunk continues the previous chunk's, except where
  // a channel ran dry: that channel stays silent for the rest of the call,
  // so the frames that carry sound are always the first ones.
  std::size_t sound = 0;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(ChunkFrames, frames - done);
    chunkAt_ = before + sound;
    const std::size_t got = renderChunk(out + done * OutputChannels, count);
    if (got > 0 && sound == done) sound = done + got;
    done += count;
    noteChunk(before + sound);
  }
  finishRender();
  outputFrames_.store(before + sound, std::memory_order_release);
  endedInSound_ = frames > 0 && sound == frames;
  return sound;
}

}  // namespace sndlib
