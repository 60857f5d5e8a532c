// The files and rows that the play list benchmarks work on: 10,000 small
// existing files, a 100,000-line list file naming them and missing files in
// turn, and rows as a large collection gives them.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "MpegFixtures.h"
#include "PlayListItem.h"

namespace playlist_bench {

using playlist::FileNAText;
using playlist::PlayListItem;

constexpr int FileCount = 10'000;
constexpr int ListLines = 100'000;
constexpr int DuplicateRows = 100'000;

inline std::vector<std::string> MakeFiles(const fixtures::TempDir& dir) {
  std::mt19937 random(1);
  std::vector<std::string> names;
  names.reserve(FileCount);
  for (int i = 0; i < FileCount; ++i)
    names.push_back(dir.write("song " + std::to_string(i) + ".mod", fixtures::Bytes(1 + random() % 64, 1)));
  return names;
}

inline std::string MakeList(const fixtures::TempDir& dir, const std::vector<std::string>& files) {
  std::string text;
  for (int i = 0; i < ListLines; ++i) {
    text += i % 2 ? files[std::size_t(i / 2) % files.size()] : dir.file("missing " + std::to_string(i) + ".xm");
    text += "\r\n";
  }
  return dir.write("big.m3u", fixtures::Bytes(text.begin(), text.end()));
}

// The files, made once in a temporary folder and removed at exit.
struct Files {
  fixtures::TempDir dir;
  std::vector<std::string> names = MakeFiles(dir);
  std::string list = MakeList(dir, names);
};

inline const Files& files() {
  static const Files f;
  return f;
}

// Rows as a collection gives them: names in no particular order, sizes from
// a few bytes to tens of megabytes, a hundred folders, some rows unavailable.
inline std::vector<PlayListItem> MakeRows(int count, int distinctNames) {
  std::mt19937 random(2);
  std::vector<PlayListItem> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const unsigned n = random() % unsigned(distinctNames);
    rows.push_back({"Track " + std::to_string(n * 7919u % unsigned(distinctNames)) + ".mp3",
                    random() % 20 == 0 ? std::string(FileNAText) : std::to_string(random() % 50'000'000),
                    "/home/user/Music/Artist " + std::to_string(random() % 100) + "/Album"});
  }
  return rows;
}

}  // namespace playlist_bench
