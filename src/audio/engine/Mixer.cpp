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
  std::size_t& inBlock = channel.output.frameInBlock;
  std::uint32_t peakLeft = chunkPeakLeft_[slot], peakRight = chunkPeakRight_[slot];
  // A seek asked for and not yet done by the decoder thread: the buffer may
  // hold seconds of the old place, and none of it is heard. The song waits
  // (silence, for the moment the decoder takes) until the seek is done, or
  // refused: then it goes on where it was, nothing lost.
  if (channel.seekRequests.load(std::memory_order_acquire) != channel.seekAnswered.load(std::memory_order_acquire)) {
    starved_[slot] = true;
    return 0;
  }
  // Sound decoded before the latest seek is not heard any more.
  const std::uint32_t epoch = channel.epoch.load(std::memory_order_acquire);
  std::size_t taken = 0;
  while (taken < frames) {
    const VoiceBuffer::Block* block = buffer.front();
    while (block && Channel::EpochBefore(block->epoch, epoch)) {
      buffer.pop();
      inBlock = 0;
      block = buffer.front();
    }
    if (!block) {
      starved_[slot] = true;  // the rest of this call is silence for it
      break;
    }
    if (block->epoch != channel.output.epoch) {
      // The first sound after a seek: what is heard counts from its frame.
      channel.output.epoch = block->epoch;
      channel.output.framesHeard = block->frame + inBlock;
      channel.framesHeard.store(channel.output.framesHeard, std::memory_order_relaxed);
      if (channel.positionKind == PositionKind::BytesHeard)
        channel.position.store(channel.output.framesHeard * BytesPerFrame, std::memory_order_relaxed);
      channel.heardEpoch.store(block->epoch, std::memory_order_release);
    }
    // What is heard of a module is the block it starts hearing in this chunk.
    if (!heardInChunk_[slot] && channel.positionKind == PositionKind::BlockTag)
      channel.position.store(block->tag, std::memory_order_relaxed);
    heard_[slot] = true;
    heardInChunk_[slot] = true;
    const std::size_t count = std::min<std::size_t>(frames - taken, block->frames - inBlock);
    const std::int16_t* from = block->samples.data() + inBlock * OutputChannels;
    RaisePeaks(from, count, peakLeft, peakRight);
    if (out) {
      std::memcpy(out + taken * OutputChannels, from, count * BytesPerFrame);
    } else {
      std::int32_t* to = sum + taken * OutputChannels;
      for (std::size_t i = 0; i < count * OutputChannels; ++i) to[i] += from[i];
    }
    taken += count;
    inBlock += count;
    channel.output.framesHeard += count;
    if (inBlock == block->frames) {
      const bool last = block->last;
      buffer.pop();
      inBlock = 0;
      if (last) {
        // The song's last frame is heard: it is over, unless it was stopped
        // just now, which then decides. How much was heard is published
        // first, so whoever learns of the end reads the whole song heard.
        const std::uint64_t heard = channel.output.framesHeard;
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
    if (starved_[slot] || !channel.playing() || channel.paused.load(std::memory_order_relaxed)) continue;
    audible[audibleCount++] = slot;
  }
  const std::size_t samples = frames * OutputChannels;

  // The common case, one song and no effect, needs no mixing; at full
  // volume the song's own samples go out untouched.
  if (audibleCount == 1 && !effect_) {
    const std::size_t got = takeSong(audible[0], out, nullptr, frames);
    if (gainNow_ != UnityGain) ScaleSamples(out, got * OutputChannels, gainNow_);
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
  if (gainNow_ == UnityGain) {
    for (std::size_t i = 0; i < samples; ++i)
      out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum_[i], -32768, 32767));
  } else {
    // Scaled before the clamp, so that songs and effect summed beyond full
    // scale come back within it when the volume allows.
    const std::int64_t gain = gainNow_;
    for (std::size_t i = 0; i < samples; ++i)
      out[i] = static_cast<std::int16_t>(
          std::clamp<std::int64_t>((std::int64_t{sum_[i]} * gain + UnityGain / 2) >> 16, -32768, 32767));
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

void Mixer::finishRender() {
  for (std::size_t slot = 0; slot < playingCount_;) {
    Channel& channel = *playing_[slot];
    if (heard_[slot] || starved_[slot]) {
      channel.framesHeard.store(channel.output.framesHeard, std::memory_order_relaxed);
      if (channel.positionKind == PositionKind::BytesHeard)
        channel.position.store(channel.output.framesHeard * BytesPerFrame, std::memory_order_relaxed);
      channel.level.store(PeakLevel(peakLeft_[slot]) | (PeakLevel(peakRight_[slot]) << 16), std::memory_order_relaxed);
    }
    if (channel.decodable()) {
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
}

std::size_t Mixer::render(std::int16_t* out, std::size_t frames) {
  takeArrivals();
  takeEffect();
  gainNow_ = gain_.load(std::memory_order_relaxed);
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
  return sound;
}

}  // namespace sndlib
