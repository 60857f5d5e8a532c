// The mixer and the decoder thread together, with voices made here: what the
// output hears while decoding stalls, and when a heard channel is stopped.
// The test thread plays the output thread and renders block by block.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Channel.h"
#include "DecodeThread.h"
#include "Mixer.h"

namespace {

using namespace std::chrono_literals;
using sndlib::Channel;
using Samples = std::vector<std::int16_t>;

constexpr std::size_t OutputBlock = 1024;

std::int16_t RampSample(std::size_t frame, int channel) {
  return static_cast<std::int16_t>((frame * 7 + std::size_t(channel) * 3) % 30000);
}

// A voice of `total` frames of a ramp whose decoding stalls, like a read from
// a slow network share, before it delivers frame `stallAt`, until the test
// lets it go on.
class StallingVoice : public sndlib::Voice {
 public:
  StallingVoice(std::size_t total, std::size_t stallAt) : total_(total), stallAt_(stallAt) {}

  std::size_t render(std::int16_t* out, std::size_t frames) override {
    const std::size_t count = std::min(frames, total_ - next_);
    if (next_ + count > stallAt_) {
      std::unique_lock lock(mutex_);
      stalled_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    for (std::size_t i = 0; i < count; ++i)
      for (int c = 0; c < 2; ++c) out[2 * i + std::size_t(c)] = RampSample(next_ + i, c);
    next_ += count;
    return count;
  }
  std::uint64_t position() const override { return next_; }

  bool stalled() {
    std::lock_guard lock(mutex_);
    return stalled_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::size_t total_, stallAt_;
  std::size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false, released_ = false;
};

Samples RampSamples(std::size_t frames) {
  Samples samples;
  for (std::size_t f = 0; f < frames; ++f)
    for (int c = 0; c < 2; ++c) samples.push_back(RampSample(f, c));
  return samples;
}

struct Player {
  sndlib::DecoderInbox inbox;
  sndlib::Mixer mixer{inbox};
  std::mutex mutex;
  std::vector<std::uint32_t> ended;
  sndlib::DecodeThread decoder{mixer, inbox,
                               [this](std::uint32_t handle) {
                                 std::lock_guard lock(mutex);
                                 ended.push_back(handle);
                               },
                               nullptr};
  Samples block = Samples(OutputBlock * 2);

  std::shared_ptr<Channel> play(std::uint32_t handle, std::unique_ptr<sndlib::Voice> voice) {
    auto channel = std::make_shared<Channel>(handle, sndlib::PositionKind::BytesHeard, std::move(voice));
    EXPECT_TRUE(channel->begin());
    decoder.play(channel);
    return channel;
  }
  // One output block; the frames that carry sound go to `heard`.
  std::size_t render(Samples& heard) {
    const std::size_t sound = mixer.render(block.data(), OutputBlock);
    heard.insert(heard.end(), block.begin(), block.begin() + std::ptrdiff_t(sound * 2));
    return sound;
  }
  bool silent() const { return std::count(block.begin(), block.end(), 0) == std::ptrdiff_t(block.size()); }
  std::vector<std::uint32_t> endedSongs() {
    std::lock_guard lock(mutex);
    return ended;
  }
};

// Renders until `done` holds, at most `limit` blocks; the blocks are
// rendered as fast as the test goes, so the decoder thread falls behind now
// and then, as a slow one would.
template <typename Done>
bool RenderUntil(Player& player, Samples& heard, Done done, int limit = 1000000) {
  for (int i = 0; i < limit && !done(); ++i) {
    player.render(heard);
    std::this_thread::yield();
  }
  return done();
}

// While the decoder is stuck in a read, the output goes on: silent blocks,
// the channel still playing at the same position. Afterwards the song
// continues where it was and no frame of it is lost or doubled.
TEST(MixerAndDecoder, AStalledDecoderStarvesTheBufferNotTheOutput) {
  constexpr std::size_t Total = 60000, StallAt = 30000;
  Player player;
  auto voice = std::make_unique<StallingVoice>(Total, StallAt);
  StallingVoice& stalling = *voice;
  const auto channel = player.play(7, std::move(voice));

  Samples heard;
  ASSERT_TRUE(RenderUntil(player, heard, [&] { return stalling.stalled(); }));
  // Everything decoded before the stall is heard (whole blocks); then the
  // buffer is dry.
  while (player.render(heard) > 0) {
  }
  constexpr std::size_t Block = sndlib::VoiceBuffer::BlockFrames;
  EXPECT_EQ(heard.size() / 2, StallAt / Block * Block);
  const std::uint64_t position = channel->position.load();
  EXPECT_EQ(position, heard.size() / 2 * 4);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(player.render(heard), 0u);
    ASSERT_TRUE(player.silent());
  }
  EXPECT_TRUE(channel->playing());
  EXPECT_EQ(channel->position.load(), position);
  EXPECT_EQ(channel->level.load(), 0u);  // silence is heard

  stalling.release();
  ASSERT_TRUE(RenderUntil(player, heard, [&] { return !channel->playing(); }));
  EXPECT_EQ(heard.size(), Total * 2);
  EXPECT_TRUE(heard == RampSamples(Total)) << "the song lost, doubled or moved frames";
  EXPECT_EQ(channel->currentState(), sndlib::ChannelState::Finished);
  EXPECT_EQ(channel->position.load(), Total * 4);
  // Told once the decoder thread has seen it.
  ASSERT_TRUE(RenderUntil(player, heard, [&] { return !player.endedSongs().empty(); }));
  EXPECT_EQ(player.endedSongs(), std::vector<std::uint32_t>{7});
}

// A stalled channel that is stopped goes silent at once; the decoder thread
// lets go of it when its read returns, and no end is told for it.
TEST(MixerAndDecoder, AStalledChannelStopsAtOnce) {
  Player player;
  auto voice = std::make_unique<StallingVoice>(60000, 20000);
  StallingVoice& stalling = *voice;
  auto channel = player.play(3, std::move(voice));
  std::weak_ptr<Channel> watch = channel;
  Samples heard;
  ASSERT_TRUE(RenderUntil(player, heard, [&] { return stalling.stalled() && !heard.empty(); }));
  EXPECT_TRUE(channel->stop());
  player.decoder.wake();
  EXPECT_EQ(player.render(heard), 0u);
  EXPECT_TRUE(player.silent());
  EXPECT_TRUE(channel->outputReleased.load());
  channel.reset();
  stalling.release();
  Samples more;
  ASSERT_TRUE(RenderUntil(player, more, [&] { return watch.expired(); }));
  EXPECT_TRUE(more.empty());
  EXPECT_TRUE(player.endedSongs().empty());
}

// --- Fades -------------------------------------------------------------------

// A loud voice: Loud in both channels, without end.
constexpr std::int16_t Loud = 30000;

class LoudVoice : public sndlib::Voice {
 public:
  std::size_t render(std::int16_t* out, std::size_t frames) override {
    std::fill(out, out + frames * 2, Loud);
    next_ += frames;
    return frames;
  }
  std::uint64_t position() const override { return next_; }

 private:
  std::size_t next_ = 0;
};

// The steepest a fade may be: the whole level over FadeFrames frames, and
// one for the rounding.
constexpr int FadeStep = Loud / int(sndlib::FadeFrames) + 1;

// The largest difference between successive samples of a channel in
// `samples`, and where (the frame after it).
std::pair<int, std::size_t> LargestStep(const Samples& samples) {
  std::pair<int, std::size_t> largest{0, 0};
  for (std::size_t i = 2; i < samples.size(); ++i) {
    const int step = std::abs(int(samples[i]) - int(samples[i - 2]));
    if (step > largest.first) largest = {step, i / 2};
  }
  return largest;
}

// Renders `blocks` whole blocks, silence included, onto `all`; each once
// the buffer of `channel`, while it plays, is more than half full (below
// that the decoder thread has been asked to fill it), so that the sound
// does not run dry, which no fade can help.
void RenderBlocks(Player& player, Samples& all, int blocks, const Channel* channel = nullptr) {
  for (int i = 0; i < blocks; ++i) {
    while (channel && channel->playing() && channel->buffer.size() * 2 <= channel->buffer.capacity())
      std::this_thread::sleep_for(1ms);
    Samples ignored;
    player.render(ignored);
    all.insert(all.end(), player.block.begin(), player.block.end());
  }
}

// Each way of holding what is heard: the output held (Pause, Stop), the
// channel paused. The sound decays to silence within a fade's frames of the
// hold, never in a step steeper than the fade's, and stays silent; when it
// goes on, it rises to full level as gently. The song's first frame is its
// own sample: no fade at a start.
TEST(MixerFades, AHoldFadesOutAndWhatGoesOnFadesIn) {
  enum class Hold { Output, Channel };
  for (const Hold hold : {Hold::Output, Hold::Channel}) {
    SCOPED_TRACE(hold == Hold::Output ? "output held" : "channel paused");
    Player player;
    auto channel = player.play(1, std::make_unique<LoudVoice>());
    Samples all;
    // The first block with sound carries the song's own first frame.
    Samples heard;
    ASSERT_TRUE(RenderUntil(player, heard, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0], Loud);
    all.insert(all.end(), player.block.begin() + std::ptrdiff_t(player.block.size() - heard.size()),
               player.block.end());
    RenderBlocks(player, all, 3, channel.get());
    ASSERT_EQ(all.back(), Loud);

    const std::size_t heldAt = all.size() / 2;
    if (hold == Hold::Output)
      player.mixer.hold(true);
    else
      channel->paused = true;
    RenderBlocks(player, all, 4);
    // Silent from a fade's length after the hold on.
    for (std::size_t i = (heldAt + sndlib::FadeFrames) * 2; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << i / 2;
    EXPECT_FALSE(player.mixer.sounding());

    const std::size_t resumeAt = all.size() / 2;
    if (hold == Hold::Output)
      player.mixer.hold(false);
    else
      channel->paused = false;
    RenderBlocks(player, all, 2, channel.get());
    const auto [step, at] = LargestStep(all);
    EXPECT_LE(step, FadeStep) << "at frame " << at << " of " << all.size() / 2;
    // It is at full level a fade's length after it went on.
    EXPECT_NE(all[2 * resumeAt], Loud) << "not faded in";
    for (std::size_t i = resumeAt + sndlib::FadeFrames; i < all.size() / 2; ++i) ASSERT_EQ(all[2 * i], Loud) << i;
    channel->stop();
  }
}

// A volume step moves from the old gain to the new over a fade's frames, in
// steps no steeper than the fade's, and then holds the new gain exactly; at
// full volume the samples are the song's own.
TEST(MixerFades, AVolumeChangeRampsToTheNewGain) {
  Player player;
  auto channel = player.play(1, std::make_unique<LoudVoice>());
  Samples heard, all;
  ASSERT_TRUE(RenderUntil(player, heard, [&] { return !heard.empty(); }));
  RenderBlocks(player, all, 2, channel.get());
  ASSERT_TRUE(std::all_of(all.begin(), all.end(), [](std::int16_t s) { return s == Loud; }));
  const std::size_t changeAt = all.size() / 2;
  player.mixer.setGain(0.5);
  RenderBlocks(player, all, 2, channel.get());
  player.mixer.setGain(1.0);
  RenderBlocks(player, all, 2, channel.get());
  const auto [step, at] = LargestStep(all);
  EXPECT_LE(step, FadeStep / 2 + 1) << "at frame " << at;
  for (std::size_t f = changeAt + sndlib::FadeFrames; f < changeAt + 2 * OutputBlock; ++f)
    ASSERT_EQ(all[2 * f], Loud / 2) << f;
  for (std::size_t f = changeAt + 2 * OutputBlock + sndlib::FadeFrames; f < all.size() / 2; ++f)
    ASSERT_EQ(all[2 * f], Loud) << f;
  channel->stop();
}

}  // namespace
