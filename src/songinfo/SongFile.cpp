#include "SongFile.h"

#include <exception>

#include "FileStamp.h"
#include "FormatRegistry.h"
#include "ModuleVoice.h"
#include "Mp3Title.h"
#include "SongTagReader.h"
#include "StreamVoice.h"

namespace songinfo {
namespace {

constexpr std::int64_t OutputRate = 44100;

std::string Joined(const std::vector<std::string>& artists) {
  std::string joined;
  for (const std::string& artist : artists) {
    if (!joined.empty()) joined += ", ";
    joined += artist;
  }
  return joined;
}

playlist::SongFacts FactsOf(playback::SongTags tags, std::int64_t lengthMs) {
  playlist::SongFacts facts;
  facts.title = std::move(tags.title);
  facts.artist = Joined(tags.artists);
  facts.album = std::move(tags.album);
  facts.lengthMs = lengthMs;
  return facts;
}

std::optional<playlist::SongFacts> ModuleFacts(const std::string& path) {
  const std::unique_ptr<sndlib::ModuleVoice> voice = sndlib::ModuleVoice::open(path);
  if (!voice) return std::nullopt;
  playback::SongTags tags;
  tags.title = voice->title();
  if (!voice->artist().empty()) tags.artists.push_back(voice->artist());
  // The layer plays a module for as long as its duration says.
  const auto micros = std::int64_t(voice->durationMicroseconds());
  return FactsOf(std::move(tags), micros > 0 ? (micros + 500) / 1000 : -1);
}

sndlib::StreamVoice::StreamDecoders FirstDecoder(formats::DecoderFamily family) {
  using Decoders = sndlib::StreamVoice::StreamDecoders;
  switch (family) {
    case formats::DecoderFamily::Mpeg: return Decoders::Mpeg;
    case formats::DecoderFamily::Ffmpeg: return Decoders::Ffmpeg;
    default: return Decoders::Sndfile;
  }
}

std::optional<playlist::SongFacts> StreamFacts(const std::string& path, const formats::Format& format) {
  const std::optional<std::uint64_t> frames = sndlib::StreamVoice::playedFrames(path, FirstDecoder(format.decoder));
  if (!frames) return std::nullopt;
  playback::SongTags tags;
  if (format.tags == formats::TagReading::Mp3) {
    // As a song opened ahead: the analysis without its prompt.
    bool read = false;
    try {
      read = playback::ReadMp3SongTags(path, tags);
    } catch (const std::exception&) {
    }
    if (!read) return std::nullopt;
  } else {
    tags = playback::ReadSongTags(path);
  }
  const auto lengthMs = std::int64_t((*frames * 1000 + OutputRate / 2) / OutputRate);
  return FactsOf(std::move(tags), lengthMs);
}

}  // namespace

std::optional<playlist::SongFacts> ReadSongFacts(const std::string& path) {
  if (!StampOf(path)) return std::nullopt;
  const formats::Format* format = formats::FormatOf(path);
  if (!format) return std::nullopt;
  if (format->package) return playlist::SongFacts{};
  if (format->decoder == formats::DecoderFamily::Module) return ModuleFacts(path);
  return StreamFacts(path, *format);
}

}  // namespace songinfo
