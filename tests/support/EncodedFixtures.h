// Audio files encoded at test time by an external encoder found on PATH
// (Debian's ffmpeg, flac, wavpack, ...), and what Debian's ffmpeg decodes
// from a file, as the reference a decoder of the player is held to.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "ChildProcess.h"

namespace fixtures {

// The program's full path when a folder of PATH holds it; empty when none.
inline std::string findOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Interleaved 16-bit white noise, the same for the same seed: every
// sample differs from its neighbours, so a lost, doubled or moved frame
// shows, and a lossless codec has nothing to smooth away.
inline std::vector<std::int16_t> noise(std::size_t frames, int channels, unsigned seed, int amplitude = 12000) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> sample(-amplitude, amplitude);
  std::vector<std::int16_t> out(frames * std::size_t(channels));
  for (auto& s : out) s = std::int16_t(sample(generator));
  return out;
}

// Runs `program` (found on PATH) with `args`; false, with the reason in
// `message`, when it did not exit with 0.
inline bool runEncoder(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr,
                       std::string* message = nullptr) {
  const std::string found = findOnPath(program);
  if (found.empty()) {
    if (message) *message = program + " is not on PATH";
    return false;
  }
  ToolRun run = RunProgram(found, args);
  if (out) *out = std::move(run.out);
  if (run.exitCode != 0 && message) *message = program + " failed: " + run.err;
  return run.exitCode == 0;
}

// Encodes a 16-bit WAV of `samples` with ffmpeg and `codecArgs` (e.g.
// {"-c:a", "alac"}) into `target`, whose extension chooses the container.
inline void encodeWithFfmpeg(const TempDir& dir, const std::vector<std::int16_t>& samples, int rate, int channels,
                             const std::vector<std::string>& codecArgs, const std::string& target) {
  const std::string wav = dir.file("source-" + std::to_string(std::hash<std::string>{}(target)) + ".wav");
  writeWav16(wav, rate, channels, samples);
  std::vector<std::string> args{"-nostdin", "-v", "error", "-y", "-i", wav};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.push_back(target);
  std::string message;
  if (!runEncoder("ffmpeg", args, nullptr, &message)) throw std::runtime_error(message);
}

// What ffmpeg decodes from `path`: interleaved 16-bit stereo at `rate`.
inline std::vector<std::int16_t> decodeWithFfmpeg(const std::string& path, int rate) {
  std::string out, message;
  if (!runEncoder("ffmpeg", {"-nostdin", "-v", "quiet", "-i", path, "-f", "s16le", "-ac", "2", "-ar",
                             std::to_string(rate), "-"},
                  &out, &message))
    throw std::runtime_error(message);
  std::vector<std::int16_t> samples(out.size() / 2);
  std::memcpy(samples.data(), out.data(), samples.size() * 2);
  return samples;
}

}  // namespace fixtures
