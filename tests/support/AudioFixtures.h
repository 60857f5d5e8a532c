// Audio files made at test time: WAVs of any rate, channel count and sample
// format written through libsndfile, and MP3s encoded from them by Debian's
// lame program.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

inline constexpr const char* LamePath = "/usr/bin/lame";

// The test tone: channel c is a sine of ToneFrequency * (1 + c / 2) Hz
// (440, 660, 880, ...), so channels can be told apart, at half of full scale.
inline constexpr double ToneFrequency = 440.0;
inline constexpr double ToneAmplitude = 0.5;

inline double toneFrequency(int channel) { return ToneFrequency * (1.0 + channel / 2.0); }

inline double toneSample(int rate, int channel, std::size_t frame) {
  constexpr double TwoPi = 6.283185307179586;
  return ToneAmplitude * std::sin(TwoPi * toneFrequency(channel) * double(frame) / rate);
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

inline std::unique_ptr<SNDFILE, SndfileCloser> createWav(const std::string& path, int rate, int channels,
                                                         int subformat) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | subformat;
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  return file;
}

// A WAV of `frames` frames of the test tone; `subformat` is one of
// libsndfile's SF_FORMAT_PCM_U8, PCM_16, PCM_24, PCM_32, FLOAT, DOUBLE.
inline void writeToneWav(const std::string& path, int rate, int channels, int subformat, std::size_t frames) {
  std::vector<double> samples(frames * std::size_t(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) samples[i * std::size_t(channels) + std::size_t(c)] = toneSample(rate, c, i);
  auto file = createWav(path, rate, channels, subformat);
  if (sf_writef_double(file.get(), samples.data(), sf_count_t(frames)) != sf_count_t(frames))
    throw std::runtime_error("short write to " + path);
}

// A 16-bit WAV holding exactly `samples` (interleaved).
inline void writeWav16(const std::string& path, int rate, int channels, const std::vector<std::int16_t>& samples) {
  auto file = createWav(path, rate, channels, SF_FORMAT_PCM_16);
  const auto frames = sf_count_t(samples.size() / std::size_t(channels));
  if (sf_writef_short(file.get(), samples.data(), frames) != frames) throw std::runtime_error("short write to " + path);
}

inline bool lameAvailable() { return ::access(LamePath, X_OK) == 0; }

// Encodes a WAV with lame and `options` (e.g. "-b 128", "-V 4 --add-id3v2
// --tt Title"). The output keeps the WAV's rate (`rate`): lame would
// otherwise pick a lower one for low bit rates.
inline void encodeMp3(const std::string& wavPath, int rate, const std::string& mp3Path, const std::string& options) {
  char kilohertz[32];
  std::snprintf(kilohertz, sizeof kilohertz, "%g", rate / 1000.0);
  const std::string command = std::string(LamePath) + " --quiet --resample " + kilohertz + " " + options + " '" +
                              wavPath + "' '" + mp3Path + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("lame failed: " + command);
}

inline std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// `n` bytes from a seeded generator: the same bytes on every run.
inline std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& byte : out) byte = std::uint8_t(generator() >> 24);
  return out;
}

}  // namespace fixtures
