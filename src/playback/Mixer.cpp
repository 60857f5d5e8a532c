#include "Mixer.h"

#include <algorithm>
#include <cstdlib>

namespace sndlib {

namespace {

constexpr std::size_t InitialBlockFrames = 4096;

}  // namespace

std::uint32_t PeakLevel(std::uint32_t peak) { return std::min<std::uint32_t>((peak * 128 + 16384) / 32768, 128); }

Mixer::Mixer() {
  queued_.reserve(8);
  playing_.reserve(8);
  voiceBlock_.resize(InitialBlockFrames * OutputChannels);
  sum_.resize(InitialBlockFrames * OutputChannels);
}

void Mixer::play(std::shared_ptr<Channel> channel) {
  std::lock_guard lock(queueMutex_);
  queued_.push_back(std::move(channel));
}

void Mixer::playEffect(std::shared_ptr<const EffectFrames> frames) {
  std::lock_guard lock(queueMutex_);
  queuedEffect_ = std::move(frames);
}

void Mixer::takeQueued() {
  std::shared_ptr<const EffectFrames> effect;
  {
    std::lock_guard lock(queueMutex_);
    for (auto& channel : queued_) playing_.push_back(std::move(channel));
    queued_.clear();
    effect.swap(queuedEffect_);
  }
  if (effect) {
    // The old effect, if any, is released here and its new one starts over.
    effect_.swap(effect);
    effectPos_ = 0;
  }
}

namespace {

// Renders one channel's block into `out` (its rest silent when the channel
// ends) and records its position and level. Returns the frames it made.
std::size_t RenderChannel(Channel& channel, std::int16_t* out, std::size_t frames) {
  const std::size_t got = channel.voice->render(out, frames);
  std::int32_t peakLeft = 0, peakRight = 0;
  for (std::size_t i = 0; i < got * OutputChannels; i += 2) {
    peakLeft = std::max(peakLeft, std::abs(std::int32_t{out[i]}));
    peakRight = std::max(peakRight, std::abs(std::int32_t{out[i + 1]}));
  }
  channel.position = channel.voice->position();
  channel.level = PeakLevel(static_cast<std::uint32_t>(peakLeft)) |
                  (PeakLevel(static_cast<std::uint32_t>(peakRight)) << 16);
  if (got < frames) channel.finished = true;
  return got;
}

}  // namespace

bool Mixer::render(std::int16_t* out, std::size_t frames) {
  takeQueued();
  // The common case, one song and no effect, needs no mixing.
  if (playing_.size() == 1 && !effect_ && !playing_[0]->stopped && !playing_[0]->paused) {
    const std::size_t got = RenderChannel(*playing_[0], out, frames);
    std::fill(out + got * OutputChannels, out + frames * OutputChannels, std::int16_t{0});
    if (playing_[0]->finished) playing_.clear();
    return true;
  }
  const std::size_t samples = frames * OutputChannels;
  if (sum_.size() < samples) {
    sum_.resize(samples);
    voiceBlock_.resize(samples);
  }
  std::fill_n(sum_.begin(), samples, 0);

  bool sounding = false;
  for (const auto& channel : playing_) {
    if (channel->stopped || channel->paused) continue;
    const std::size_t got = RenderChannel(*channel, voiceBlock_.data(), frames);
    for (std::size_t i = 0; i < got * OutputChannels; ++i) sum_[i] += voiceBlock_[i];
    sounding = true;
  }
  // Channels that ended or were stopped leave the mix; one that the GUI has
  // already freed is destroyed here, with its decoder.
  std::erase_if(playing_, [](const auto& c) { return c->stopped || c->finished; });

  if (effect_) {
    const std::size_t take = std::min(samples, effect_->size() - effectPos_);
    for (std::size_t i = 0; i < take; ++i) sum_[i] += (*effect_)[effectPos_ + i];
    effectPos_ += take;
    if (effectPos_ >= effect_->size()) effect_.reset();
    sounding = true;
  }

  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum_[i], -32768, 32767));
  }
  return sounding || !playing_.empty();
}

}  // namespace sndlib
