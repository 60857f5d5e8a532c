// Tiny four-channel tracker modules ("M.K." layout) built in memory: a
// 20-byte title, 31 sample headers of 30 bytes, the song length, a restart
// byte, a 128-entry order table, the "M.K." tag, patterns of 64 rows x 4
// channels x 4 bytes, then the sample data (8-bit signed). Big-endian word
// counts throughout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t ModTitleBytes = 20;
inline constexpr std::size_t ModSampleHeaderBytes = 30;
inline constexpr std::size_t ModSampleCount = 31;
inline constexpr std::size_t ModRows = 64;
inline constexpr std::size_t ModChannels = 4;
inline constexpr std::size_t ModCellBytes = 4;
inline constexpr std::size_t ModPatternBytes = ModRows * ModChannels * ModCellBytes;
// Title, sample headers, song length, restart byte, order table, tag.
inline constexpr std::size_t ModHeaderBytes = ModTitleBytes + ModSampleCount * ModSampleHeaderBytes + 2 + 128 + 4;

// Amiga periods of a few notes of the middle octave.
inline constexpr int PeriodC = 428;
inline constexpr int PeriodE = 339;
inline constexpr int PeriodG = 285;

// Effect numbers used by the fixtures.
inline constexpr int EffectNone = 0x0;
inline constexpr int EffectSetSpeed = 0xF;  // parameter < 32: ticks a row

struct ModNote {
  int pattern = 0;
  int row = 0;
  int channel = 0;
  int period = 0;  // 0: no note
  int sample = 0;  // 1..31, 0: none
  int effect = EffectNone;
  int param = 0;
};

struct ModLayout {
  std::string title;
  std::vector<std::uint8_t> orders;  // pattern numbers, in play order
  std::vector<ModNote> notes;
  // Sample 1: one period of a square wave at full scale, looped over its
  // whole length; empty leaves every sample slot empty.
  std::size_t squareBytes = 64;
};

inline void putBigEndian16(Bytes& out, std::size_t at, unsigned value) {
  out[at] = std::uint8_t(value >> 8);
  out[at + 1] = std::uint8_t(value);
}

inline Bytes buildMod(const ModLayout& layout) {
  if (layout.orders.empty() || layout.orders.size() > 128) throw std::invalid_argument("1..128 orders");
  if (layout.squareBytes % 2 != 0 || layout.squareBytes > 0x1FFFE) throw std::invalid_argument("sample length");
  const std::size_t patternCount = std::size_t(*std::max_element(layout.orders.begin(), layout.orders.end())) + 1;
  Bytes out(ModHeaderBytes + patternCount * ModPatternBytes, 0);

  std::copy_n(layout.title.begin(), std::min(layout.title.size(), ModTitleBytes), out.begin());

  // Sample 1's header: name, length in words, finetune 0, volume 64, loop
  // start 0 and loop length in words (the whole sample).
  if (layout.squareBytes > 0) {
    const std::size_t at = ModTitleBytes;
    const std::string_view name = "square";
    std::copy(name.begin(), name.end(), out.begin() + std::ptrdiff_t(at));
    putBigEndian16(out, at + 22, unsigned(layout.squareBytes / 2));
    out[at + 25] = 64;
    putBigEndian16(out, at + 26, 0);
    putBigEndian16(out, at + 28, unsigned(layout.squareBytes / 2));
  }

  std::size_t at = ModTitleBytes + ModSampleCount * ModSampleHeaderBytes;
  out[at++] = std::uint8_t(layout.orders.size());
  out[at++] = 127;  // restart byte as most trackers write it
  std::copy(layout.orders.begin(), layout.orders.end(), out.begin() + std::ptrdiff_t(at));
  at += 128;
  const std::string_view tag = "M.K.";
  std::copy(tag.begin(), tag.end(), out.begin() + std::ptrdiff_t(at));

  // A cell: sample high nibble and period bits 8..11, period bits 0..7,
  // sample low nibble and effect, effect parameter.
  for (const ModNote& note : layout.notes) {
    if (std::size_t(note.pattern) >= patternCount || std::size_t(note.row) >= ModRows ||
        std::size_t(note.channel) >= ModChannels)
      throw std::invalid_argument("note outside the patterns");
    const std::size_t cell = ModHeaderBytes + std::size_t(note.pattern) * ModPatternBytes +
                             (std::size_t(note.row) * ModChannels + std::size_t(note.channel)) * ModCellBytes;
    out[cell] = std::uint8_t((note.sample & 0xF0) | ((note.period >> 8) & 0x0F));
    out[cell + 1] = std::uint8_t(note.period);
    out[cell + 2] = std::uint8_t(((note.sample & 0x0F) << 4) | (note.effect & 0x0F));
    out[cell + 3] = std::uint8_t(note.param);
  }

  for (std::size_t i = 0; i < layout.squareBytes; ++i)
    out.push_back(i < layout.squareBytes / 2 ? std::uint8_t(0x7F) : std::uint8_t(0x80));
  return out;
}

// Two orders playing patterns 0 and 1 at three ticks a row (125 BPM: 60 ms a
// row, so the 128 rows last 7.68 s): a C on the left and a G on the right in
// pattern 0, an E on both sides in pattern 1.
inline ModLayout tinySong(std::string title = "korvalen square") {
  ModLayout layout;
  layout.title = std::move(title);
  layout.orders = {0, 1};
  layout.notes = {
      {0, 0, 0, PeriodC, 1, EffectSetSpeed, 3},
      {0, 0, 1, PeriodG, 1},
      {0, 32, 3, PeriodE, 1},
      {1, 0, 0, PeriodE, 1},
      {1, 0, 2, PeriodE, 1},
      {1, 48, 1, PeriodC, 1},
  };
  return layout;
}

inline Bytes tinyMod(std::string title = "korvalen square") { return buildMod(tinySong(std::move(title))); }

// A one-channel XM module: its header (the title), the order list, one
// pattern, one instrument with one sample; then, when `artist` is given, the
// song properties that OpenMPT appends to the modules it saves ("STPM", then
// fields of a four-byte code, a 16-bit size and the data), holding one
// field, the artist ("AUTH"), which libopenmpt reports as the module's. The
// pattern: 64 rows at six ticks a row (125 BPM: 7.68 s), a C on its first
// row, of a looped square wave.
inline Bytes tinyXm(const std::string& title, const std::string& artist = "") {
  auto append16 = [](Bytes& out, unsigned value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
  };
  auto append32 = [](Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
  };
  auto appendText = [](Bytes& out, std::string_view text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? std::uint8_t(text[i]) : 0);
  };
  constexpr std::uint32_t SquareBytes = 64;

  Bytes out;
  appendText(out, "Extended Module: ", 17);
  appendText(out, title, 20);
  out.push_back(0x1A);
  appendText(out, "korvalen tests", 20);
  append16(out, 0x0104);
  append32(out, 276);  // header size, counted from this field
  append16(out, 1);    // orders
  append16(out, 0);    // restart
  append16(out, 1);    // channels
  append16(out, 1);    // patterns
  append16(out, 1);    // instruments
  append16(out, 1);    // linear frequencies
  append16(out, 6);    // ticks a row
  append16(out, 125);  // BPM
  appendText(out, "", 256);  // the order list: pattern 0

  // The pattern, packed: row 0 "note and instrument follow", C-4, 1; then
  // 63 rows of "nothing follows".
  Bytes rows = {0x83, 49, 1};
  rows.insert(rows.end(), 63, 0x80);
  append32(out, 9);
  out.push_back(0);  // packing
  append16(out, 64);
  append16(out, unsigned(rows.size()));
  out.insert(out.end(), rows.begin(), rows.end());

  // The instrument: header size, name, type, one sample, the sample header
  // size, note map, envelopes and the rest left empty.
  const std::size_t instrumentStart = out.size();
  append32(out, 243);
  appendText(out, "square", 22);
  out.push_back(0);
  append16(out, 1);
  append32(out, 40);
  out.resize(instrumentStart + 243, 0);
  // The sample header: length, loop start and length, volume 64, finetune,
  // forward loop, middle panning, relative note, reserved, name.
  append32(out, SquareBytes);
  append32(out, 0);
  append32(out, SquareBytes);
  out.insert(out.end(), {64, 0, 1, 128, 0, 0});
  appendText(out, "square", 22);
  // Sample data as deltas: up to full scale, hold, down to the low half.
  for (std::uint32_t i = 0; i < SquareBytes; ++i)
    out.push_back(i == 0 ? 0x7F : i == SquareBytes / 2 ? std::uint8_t(0xFF) : std::uint8_t(0));

  if (!artist.empty()) {
    appendText(out, "STPM", 4);
    appendText(out, "AUTH", 4);
    append16(out, unsigned(artist.size()));
    appendText(out, artist, artist.size());
  }
  return out;
}

inline void writeModule(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace fixtures
