#include "DecodeThread.h"

#include <algorithm>

#include "ThreadName.h"

namespace sndlib {

DecodeThread::DecodeThread(Mixer& mixer, DecoderInbox& inbox, EndFunction onEnd, SoundFunction onSound,
                           UnheardFunction unheard)
    : mixer_(mixer),
      inbox_(inbox),
      onEnd_(std::move(onEnd)),
      onSound_(std::move(onSound)),
      unheard_(std::move(unheard)) {
  thread_ = std::thread([this] {
    NameThisThread("decoder");
    run();
  });
}

DecodeThread::~DecodeThread() {
  quit_.store(true, std::memory_order_release);
  inbox_.wake.post();
  thread_.join();
}

void DecodeThread::play(std::shared_ptr<Channel> channel) {
  {
    std::lock_guard lock(arrivalsMutex_);
    arrivals_.push_back(std::move(channel));
  }
  inbox_.wake.post();
}

void DecodeThread::soundReady() {
  if (onSound_ && !onSound_()) inbox_.outputLost.store(true, std::memory_order_release);
}

void DecodeThread::handOver(Channel& channel) {
  if (!channel.decoding.givenToOutput && mixer_.add(&channel)) {
    channel.decoding.givenToOutput = true;
    // A queued song is not heard yet: nothing to open the output for.
    if (channel.playing()) soundReady();
  }
}

bool DecodeThread::seek(Channel& channel) {
  const std::uint32_t request = channel.seekRequests.load(std::memory_order_acquire);
  if (request == channel.seekAnswered.load(std::memory_order_relaxed)) return false;
  Channel::DecodingState& d = channel.decoding;
  const Voice::SeekTarget target = Channel::UnpackSeek(channel.seekTarget.load(std::memory_order_relaxed));
  if (const std::optional<std::uint64_t> landed = channel.voice->seek(target)) {
    d.frame = *landed;
    d.epoch = request;
    d.voiceEnded = false;
    channel.seekLanded.store(*landed, std::memory_order_relaxed);
    channel.seekLandedTag.store(channel.voice->position(), std::memory_order_relaxed);
    channel.epoch.store(request, std::memory_order_release);
  }
  channel.seekAnswered.store(request, std::memory_order_release);
  // The buffer may be full of the old place, which only the mixer drops,
  // and only once the seek is answered: an output that renders only when
  // told (a sound server's, whose buffer the seek emptied) is told now, or
  // it would wait for sound that cannot come.
  if (d.givenToOutput && channel.playing()) soundReady();
  return true;
}

bool DecodeThread::fill(Channel& channel) {
  Channel::DecodingState& d = channel.decoding;
  if (!channel.decodable()) return false;
  bool worked = seek(channel);
  if (d.voiceEnded) {
    handOver(channel);  // when the mixer had no room before
    return worked;
  }
  channel.refillAsked.store(false, std::memory_order_release);
  while (VoiceBuffer::Block* block = channel.buffer.writable()) {
    // A song that ended elsewhere is reported before more decoding, and a
    // stopped channel is not decoded further.
    if (quit_.load(std::memory_order_acquire) || inbox_.songEnded.load(std::memory_order_acquire) ||
        !channel.decodable())
      break;
    // A seek asked for meanwhile goes first: what is decoded after it is
    // what will be heard.
    if (seek(channel)) worked = true;
    const std::size_t got = channel.voice->render(block->samples.data(), VoiceBuffer::BlockFrames);
    block->frames = static_cast<std::uint32_t>(got);
    block->last = got < VoiceBuffer::BlockFrames;
    block->tag = channel.voice->position();
    block->frame = d.frame;
    block->epoch = d.epoch;
    d.frame += got;
    channel.buffer.commit();
    worked = true;
    if (block->last) d.voiceEnded = true;
    if (d.givenToOutput) {
      // An output that waits for sound (the WAV writer) sleeps only once the
      // buffers it plays from are dry; it is told when this one is half full
      // again (or holds the song's end), not after every block: woken per
      // block, it would sleep and wake again for each one whenever decoding
      // is the slower side. A device asks in its own time and ignores this.
      if (channel.playing() && (d.voiceEnded || channel.buffer.size() == channel.buffer.capacity() / 2)) soundReady();
    } else if (d.voiceEnded || channel.buffer.size() >= PrefillBlocks) {
      handOver(channel);
    }
    if (d.voiceEnded) break;
  }
  if (channel.buffer.full()) handOver(channel);
  return worked;
}

void DecodeThread::reportEnd(Channel& channel) {
  if (channel.endOrder() == 0 || channel.decoding.endReported) return;
  channel.decoding.endReported = true;
  if (onEnd_) onEnd_(channel.handle);
}

std::uint64_t DecodeThread::reportEnds() {
  // Taking the flag makes the finished states that the output set before it
  // visible here.
  inbox_.songEnded.exchange(false, std::memory_order_acq_rel);
  // In the order the songs ended: a song queued behind another one may end
  // too before this thread looks (songs shorter than a block, a slow
  // thread), and its end must not be told first.
  ended_.clear();
  for (const auto& channel : channels_)
    if (channel->endOrder() != 0 && !channel->decoding.endReported) ended_.push_back(channel.get());
  std::sort(ended_.begin(), ended_.end(),
            [](const Channel* a, const Channel* b) { return a->endOrder() < b->endOrder(); });
  // Each once it is heard; those after one not heard yet wait for it.
  for (Channel* channel : ended_) {
    const std::uint64_t unheard =
        unheard_ && channel->currentState() == ChannelState::Finished ? unheard_(*channel) : 0;
    if (unheard > 0) return unheard;
    reportEnd(*channel);
  }
  return 0;
}

void DecodeThread::startSuccessors() {
  for (const auto& channel : channels_) {
    if (!channel->predecessor) continue;
    if (channel->queued()) {
      if (channel->predecessor->currentState() != ChannelState::Finished) continue;
      // Its song before it ended before the mixer had it: it starts now,
      // as soon as it reaches the output.
      if (channel->startQueued() && channel->decoding.givenToOutput) soundReady();
    }
    channel->predecessor.reset();
  }
}

void DecodeThread::failPlaying() {
  if (!inbox_.outputLost.exchange(false, std::memory_order_acq_rel)) return;
  for (const auto& channel : channels_)
    if (channel->playing()) channel->fail(inbox_.ends.fetch_add(1, std::memory_order_relaxed) + 1);
  reportEnds();
}

void DecodeThread::run() {
  std::vector<std::shared_ptr<Channel>> arrived;
  while (!quit_.load(std::memory_order_acquire)) {
    {
      std::lock_guard lock(arrivalsMutex_);
      arrived.swap(arrivals_);
    }
    for (auto& channel : arrived) channels_.push_back(std::move(channel));
    arrived.clear();

    startSuccessors();
    const std::uint64_t unheard = reportEnds();
    failPlaying();
    bool worked = false;
    for (const auto& channel : channels_) worked = fill(*channel) || worked;
    // A channel goes once the output has let go of it, or, when it never
    // reached the output, once it was stopped; one that ended goes once its
    // end was told (it ended since reportEnds(): the next round tells it).
    std::erase_if(channels_, [](const auto& channel) {
      const bool released = channel->decoding.givenToOutput ? channel->outputReleased.load(std::memory_order_acquire)
                                                            : !channel->decodable();
      return released && (channel->decoding.endReported || !channel->ended());
    });
    if (!worked && !inbox_.songEnded.load(std::memory_order_acquire) &&
        !inbox_.outputLost.load(std::memory_order_acquire)) {
      if (unheard == 0 || unheard == NeverHeard)
        inbox_.wake.wait();
      else  // until the end is heard, a millisecond late at most
        inbox_.wake.waitFor(std::chrono::milliseconds(unheard * 1000 / OutputRate + 1));
    }
  }
}

}  // namespace sndlib
