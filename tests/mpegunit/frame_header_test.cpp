// Decoding of one MPEG audio frame header word into the header facts, the
// frame length and the validity rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "../support/MpegFixtures.h"
#include "FrameHeader.h"
#include "MPEGAudio.h"

using namespace MpegUnit;
using fixtures::Header;

namespace {

// What the file analysis has set before it decodes anything: a file length and
// a file date.
TMPEGAudio prepared(std::int32_t length = 4'000'000) {
  TMPEGAudio audio;
  audio.Length = length;
  audio.FileDate = 0x2A435A2C;  // 2001-02-03 11:17:24
  return audio;
}

TEST(DecodeHeader, WorkedExampleFFFB9064) {
  TMPEGAudio audio = prepared(4'000'000);
  // From the top, the word holds eleven sync bits, version bits 11, layer bits 01 and a set
  // protection bit. Then come bit rate index 9, sample rate index 0, no padding, mode 01 and the
  // original bit. The frame size is 144000 * 128 / 44100 = 417.96, cut to 417, and the duration is
  // 4,000,000 * 8 / 128,000 = 250 seconds.
  ASSERT_TRUE(DecodeHeader(0xFFFB9064u, audio));
  EXPECT_EQ(audio.Version, 1);
  EXPECT_EQ(VersionTexts[audio.Version], "1.0");
  EXPECT_EQ(audio.Layer, 3);
  EXPECT_EQ(audio.LayerText(), "III");
  EXPECT_EQ(audio.BitRate, 128);
  EXPECT_EQ(audio.SampleRate, 44100);
  EXPECT_EQ(audio.Mode, 1);
  EXPECT_EQ(audio.ModeText(), "Joint-Stereo");
  EXPECT_FALSE(audio.ErrorProt);
  EXPECT_FALSE(audio.Copyright);
  EXPECT_TRUE(audio.Original);
  EXPECT_EQ(audio.Padding, 0);
  EXPECT_EQ(audio.FrameSize, 417);
  EXPECT_EQ(audio.Duration, 250);
  EXPECT_TRUE(audio.IsValid());
  EXPECT_EQ(audio.ValidText("Yes", "No"), "Yes");
  EXPECT_EQ(audio.CopyrightText("Yes", "No"), "No");
  EXPECT_EQ(audio.OriginalText("*", " "), "*");
  EXPECT_EQ(audio.ErrorProtText("Yes", "No"), "No");
}

TEST(DecodeHeader, FlagBitsAndModes) {
  TMPEGAudio audio = prepared();
  // The protection bit is inverted: cleared means that the frame carries a checksum, so `false`
  // here makes ErrorProt true.
  Header h{.protection = false, .padding = 1, .mode = 3, .copyright = true, .original = false};
  ASSERT_TRUE(DecodeHeader(h.word(), audio));
  EXPECT_TRUE(audio.ErrorProt);
  EXPECT_TRUE(audio.Copyright);
  EXPECT_FALSE(audio.Original);
  EXPECT_EQ(audio.Padding, 1);
  EXPECT_EQ(audio.Mode, 3);
  EXPECT_EQ(audio.CopyrightText("*", " "), "*");
  EXPECT_EQ(audio.OriginalText("Yes", "No"), "No");
  EXPECT_EQ(audio.ErrorProtText("Yes", "No"), "Yes");

  const char* modeTexts[] = {"Stereo", "Joint-Stereo", "Dual-Channel", "Single-Channel"};
  for (int mode = 0; mode < 4; ++mode) {
    ASSERT_TRUE(DecodeHeader(Header{.mode = mode}.word(), audio));
    EXPECT_EQ(audio.Mode, mode);
    EXPECT_EQ(audio.ModeText(), modeTexts[mode]);
  }
  const char* layerTexts[] = {"Unknown", "I", "II", "III"};
  // Layer bits run backwards: 3 is Layer I, 2 is Layer II and 1 is Layer III, hence 4 - layerBits.
  // Bits 0 are reserved and give layer 0. That header fails to decode, so the result is not
  // asserted, yet Layer is still filled in.
  for (int layerBits = 0; layerBits < 4; ++layerBits) {
    DecodeHeader(Header{.layerBits = layerBits}.word(), audio);
    EXPECT_EQ(audio.Layer, layerBits == 0 ? 0 : 4 - layerBits);
    EXPECT_EQ(audio.LayerText(), layerTexts[audio.Layer]);
  }
}

TEST(DecodeHeader, PrivateBitModeExtensionAndEmphasisPlayNoPart) {
  TMPEGAudio plain = prepared();
  TMPEGAudio noisy = prepared();
  const std::uint32_t word = Header{}.word();
  ASSERT_TRUE(DecodeHeader(word, plain));
  // 0x100 is the private bit, 0x30 the two mode extension bits and 0x3 the two emphasis bits.
  ASSERT_TRUE(DecodeHeader(word | 0x100u | 0x30u | 0x3u, noisy));
  EXPECT_EQ(noisy.Mode, plain.Mode);
  EXPECT_EQ(noisy.Copyright, plain.Copyright);
  EXPECT_EQ(noisy.Original, plain.Original);
  EXPECT_EQ(noisy.Padding, plain.Padding);
  EXPECT_EQ(noisy.FrameSize, plain.FrameSize);
}

// Words whose eleven sync bits are not all set: rejected at once, the header
// facts cleared and everything else (Duration included) left alone.
TEST(DecodeHeader, MissingSyncClearsFactsButKeepsDuration) {
  // The last four words are 0xFFFB9064 with one sync bit cleared: bit 31, 21, 24 and 28. Bit 21 is
  // the lowest sync bit and lies in the second byte, so testing the first byte for 0xFF would not
  // be enough.
  const std::uint32_t words[] = {0x00000000u, 0x7FFB9064u, 0xFFDB9064u, 0xFEFB9064u, 0xEFFB9064u};
  for (std::uint32_t word : words) {
    SCOPED_TRACE(testing::Message() << std::hex << word);
    TMPEGAudio audio = prepared();
    // A good decode comes first so that the facts are non-zero, and the zeros below prove
    // clearing. Duration then gets a value that no decode of this length and bit rate would
    // produce.
    ASSERT_TRUE(DecodeHeader(0xFFFB9064u, audio));
    audio.Duration = 1234;
    audio.Title = "kept";
    EXPECT_FALSE(DecodeHeader(word, audio));
    EXPECT_EQ(audio.Duration, 1234);
    EXPECT_EQ(audio.Title, "kept");
    EXPECT_EQ(audio.Length, 4'000'000);
    EXPECT_NE(audio.FileDate, 0);
    EXPECT_EQ(audio.Version, 0);
    EXPECT_EQ(audio.Layer, 0);
    EXPECT_EQ(audio.SampleRate, 0);
    EXPECT_EQ(audio.BitRate, 0);
    EXPECT_EQ(audio.Mode, 0);
    EXPECT_FALSE(audio.Original);
    EXPECT_EQ(audio.FrameSize, 0);
  }
}

TEST(DecodeHeader, ReservedVersionLeavesEverythingCleared) {
  TMPEGAudio audio = prepared();
  ASSERT_TRUE(DecodeHeader(0xFFFB9064u, audio));
  audio.Duration = 777;
  Header h{.versionBits = 1, .protection = false, .padding = 1, .mode = 3, .copyright = true};
  EXPECT_FALSE(DecodeHeader(h.word(), audio));
  EXPECT_EQ(audio.Version, 0);
  EXPECT_EQ(audio.Layer, 0);
  EXPECT_EQ(audio.SampleRate, 0);
  EXPECT_EQ(audio.BitRate, 0);
  EXPECT_EQ(audio.Mode, 0);
  EXPECT_FALSE(audio.Copyright);
  EXPECT_FALSE(audio.Original);
  EXPECT_FALSE(audio.ErrorProt);
  EXPECT_EQ(audio.Padding, 0);
  EXPECT_EQ(audio.FrameSize, 0);
  // Rejection for the version happens before Duration is computed, so the old value stays. Headers
  // with a known version but a bad layer or bit rate do overwrite it with 0.
  EXPECT_EQ(audio.Duration, 777);
  EXPECT_EQ(VersionTexts[audio.Version], "Unknown");
}

// One header that must be refused, with the facts expected afterwards. The numbers are positional
// and all int, so a swapped pair still compiles; note that the sample rate comes before the bit
// rate here. The name becomes part of the test name and must be unique and made of letters and
// digits.
struct RejectCase {
  const char* name;
  Header header;
  int version, layer, sampleRate, bitRate, frameSize, duration;
  // GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }
};

class RejectedHeader : public testing::TestWithParam<RejectCase> {};

TEST_P(RejectedHeader, DecodesWhatItCanAndFails) {
  const RejectCase& c = GetParam();
  TMPEGAudio audio = prepared(4'000'000);
  // A marker value: whether the table expects 0 or 250, a match shows that Duration was written
  // again although the header failed.
  audio.Duration = 777;
  EXPECT_FALSE(DecodeHeader(c.header.word(), audio));
  EXPECT_EQ(audio.Version, c.version);
  EXPECT_EQ(audio.Layer, c.layer);
  EXPECT_EQ(audio.SampleRate, c.sampleRate);
  EXPECT_EQ(audio.BitRate, c.bitRate);
  EXPECT_EQ(audio.FrameSize, c.frameSize);
  EXPECT_EQ(audio.Duration, c.duration);
  EXPECT_FALSE(audio.IsValid());
}

// Frame size and duration fail independently. Bit rate 0 gives duration 0, but padding still
// counts: 0 + 1 = 1 byte in Layer III, and (0 + 1) * 4 = 4 bytes in Layer I. Sample rate 0 gives
// frame size 0, while the duration needs just length and bit rate: 4,000,000 * 8 / 144,000 = 222.
INSTANTIATE_TEST_SUITE_P(
    Table, RejectedHeader,
    testing::Values(
        RejectCase{"ReservedLayer", Header{.layerBits = 0}, 1, 0, 44100, 0, 0, 0},
        RejectCase{"FreeFormatLayer3FrameIsJustPadding", Header{.bitRateIndex = 0, .padding = 1}, 1, 3, 44100, 0, 1, 0},
        RejectCase{"FreeFormatLayer1FrameIsOnePaddingSlot", Header{.layerBits = 3, .bitRateIndex = 0, .padding = 1}, 1,
                   1, 44100, 0, 4, 0},
        RejectCase{"BitRateIndex15Layer3", Header{.bitRateIndex = 15}, 1, 3, 44100, 0, 0, 0},
        RejectCase{"BitRateIndex15Mpeg2Layer2Padded",
                   Header{.versionBits = 2, .layerBits = 2, .bitRateIndex = 15, .padding = 1}, 2, 2, 22050, 0, 1, 0},
        RejectCase{"SampleRateIndex3", Header{.sampleRateIndex = 3}, 1, 3, 0, 128, 0, 250},
        RejectCase{"SampleRateIndex3Mpeg25Layer1", Header{.versionBits = 0, .layerBits = 3, .sampleRateIndex = 3}, 3, 1,
                   0, 144, 0, 222}),
    [](const testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

// A valid header and its expected facts. Unlike in RejectCase, the bit rate comes before the
// sample rate, so rows cannot be copied between the two tables unchanged.
struct SizeCase {
  const char* name;
  Header header;
  int version, layer, bitRate, sampleRate, frameSize;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class FrameSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FrameSize, FromLayerRateAndPadding) {
  const SizeCase& c = GetParam();
  TMPEGAudio audio = prepared();
  ASSERT_TRUE(DecodeHeader(c.header.word(), audio));
  EXPECT_EQ(audio.Version, c.version);
  EXPECT_EQ(audio.Layer, c.layer);
  EXPECT_EQ(audio.BitRate, c.bitRate);
  EXPECT_EQ(audio.SampleRate, c.sampleRate);
  EXPECT_EQ(audio.FrameSize, c.frameSize);
  // Calling the function directly with the decoded facts ties it to the stored FrameSize. Its
  // parameters take the sample rate before the bit rate.
  EXPECT_EQ(CalcFrameSize(audio.Layer, audio.SampleRate, audio.BitRate, audio.Padding, audio.Version), c.frameSize);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameSize,
    testing::Values(
        SizeCase{"Mpeg1Layer3At128kAnd44100", Header{}, 1, 3, 128, 44100, 417},
        SizeCase{"Mpeg1Layer3Padded", Header{.padding = 1}, 1, 3, 128, 44100, 418},
        SizeCase{"Mpeg1Layer3At320kAnd32000", Header{.bitRateIndex = 14, .sampleRateIndex = 2}, 1, 3, 320, 32000, 1440},
        SizeCase{"Mpeg1Layer1At384kAnd48000", Header{.layerBits = 3, .bitRateIndex = 12, .sampleRateIndex = 1}, 1, 1,
                 384, 48000, 384},
        SizeCase{"Mpeg1Layer1PaddingIsAFourByteSlot",
                 Header{.layerBits = 3, .bitRateIndex = 12, .sampleRateIndex = 1, .padding = 1}, 1, 1, 384, 48000, 388},
        SizeCase{"Mpeg1Layer1SlotsRoundDown", Header{.layerBits = 3, .bitRateIndex = 14, .padding = 1}, 1, 1, 448,
                 44100, 488},
        SizeCase{"Mpeg1Layer2At192kAnd48000", Header{.layerBits = 2, .bitRateIndex = 10, .sampleRateIndex = 1}, 1, 2,
                 192, 48000, 576},
        SizeCase{"Mpeg2Layer3FramesCarry576Samples", Header{.versionBits = 2, .bitRateIndex = 8}, 2, 3, 64, 22050, 208},
        SizeCase{"Mpeg2Layer3PaddedFramesCarry576Samples", Header{.versionBits = 2, .bitRateIndex = 8, .padding = 1}, 2,
                 3, 64, 22050, 209},
        SizeCase{"Mpeg25Layer3FramesCarry576Samples", Header{.versionBits = 0, .bitRateIndex = 1, .sampleRateIndex = 2},
                 3, 3, 8, 8000, 72},
        SizeCase{"Mpeg2Layer2Keeps144000", Header{.versionBits = 2, .layerBits = 2, .bitRateIndex = 8}, 2, 2, 64, 22050,
                 417},
        SizeCase{"Mpeg25Layer2Keeps144000",
                 Header{.versionBits = 0, .layerBits = 2, .bitRateIndex = 1, .sampleRateIndex = 2}, 3, 2, 8, 8000, 144},
        SizeCase{"Mpeg2Layer1At256kAnd24000",
                 Header{.versionBits = 2, .layerBits = 3, .bitRateIndex = 14, .sampleRateIndex = 1}, 2, 1, 256, 24000,
                 512}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A sample rate of zero or less must be caught before it is used as the divisor. The result is 0
// even though padding is 1, so the padding is not added in this case.
TEST(CalcFrameSize, NoSampleRateGivesZero) {
  for (std::uint8_t layer = 1; layer <= 3; ++layer) {
    for (std::uint8_t version = 1; version <= 3; ++version) {
      EXPECT_EQ(CalcFrameSize(layer, 0, 128, 1, version), 0);
      EXPECT_EQ(CalcFrameSize(layer, -44100, 128, 1, version), 0);
    }
  }
}

// These counts explain the frame size factors: 1152 samples / 8 bits * 1000 is 144000, and 576
// gives 72000. Only Layer III halves its frame in the lower versions.
TEST(SamplesPerFrame, ByVersionAndLayer) {
  EXPECT_EQ(SamplesPerFrame(1, 1), 384);
  EXPECT_EQ(SamplesPerFrame(1, 2), 1152);
  EXPECT_EQ(SamplesPerFrame(1, 3), 1152);
  EXPECT_EQ(SamplesPerFrame(2, 1), 384);
  EXPECT_EQ(SamplesPerFrame(2, 2), 1152);
  EXPECT_EQ(SamplesPerFrame(2, 3), 576);
  EXPECT_EQ(SamplesPerFrame(3, 1), 384);
  EXPECT_EQ(SamplesPerFrame(3, 2), 1152);
  EXPECT_EQ(SamplesPerFrame(3, 3), 576);
}

// The bit rates of indexes 1..14 as ISO/IEC 11172-3 (MPEG 1) and 13818-3
// (lower sampling frequencies, MPEG 2 and 2.5) list them, decoded through
// real header words.
TEST(DecodeHeader, BitRatesFollowTheStandards) {
  struct Row {
    int versionBits, layerBits;
    int rates[14];
  };
  // Rows are keyed by raw header bits: version bits 3, 2 and 0 are MPEG 1, 2 and 2.5, and layer
  // bits 3, 2 and 1 are Layers I, II and III. MPEG 2 and 2.5 share their rates, and within them
  // Layers II and III do too.
  const Row rows[] = {
      {3, 3, {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
      {3, 2, {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
      {3, 1, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {2, 3, {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}},
      {2, 2, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
      {2, 1, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
      {0, 3, {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}},
      {0, 2, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
      {0, 1, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
  };
  for (const Row& row : rows) {
    // The loop includes indexes 0 (free format) and 15, which have no table entry. Both must
    // decode to bit rate 0 and be refused.
    for (int index = 0; index <= 15; ++index) {
      SCOPED_TRACE(testing::Message() << "version bits " << row.versionBits << ", layer bits " << row.layerBits
                                      << ", index " << index);
      TMPEGAudio audio = prepared();
      Header h{.versionBits = row.versionBits, .layerBits = row.layerBits, .bitRateIndex = index};
      const bool valid = DecodeHeader(h.word(), audio);
      // The rates start at index 1, so index 9 reads rates[8]. The test for 0 and 15 comes first
      // and keeps the subscript within the 14 entries.
      const int expected = (index == 0 || index == 15) ? 0 : row.rates[index - 1];
      EXPECT_EQ(audio.BitRate, expected);
      EXPECT_EQ(valid, expected != 0);
    }
  }
}

TEST(DecodeHeader, SampleRatesByVersion) {
  struct Row {
    int versionBits, version;
    int rates[3];
  };
  // Each version halves the rates of the one before: 44100, 22050, 11025. The order within a row
  // is that of the header index and is not sorted. Index 3 is reserved and is covered by the
  // RejectedHeader cases.
  const Row rows[] = {{3, 1, {44100, 48000, 32000}}, {2, 2, {22050, 24000, 16000}}, {0, 3, {11025, 12000, 8000}}};
  for (const Row& row : rows) {
    for (int index = 0; index < 3; ++index) {
      TMPEGAudio audio = prepared();
      EXPECT_TRUE(DecodeHeader(Header{.versionBits = row.versionBits, .sampleRateIndex = index}.word(), audio));
      EXPECT_EQ(audio.Version, row.version);
      EXPECT_EQ(audio.SampleRate, row.rates[index]) << "version bits " << row.versionBits << ", index " << index;
    }
  }
}

// Length * 8 div (BitRate * 1000), in 64 bits, kept at 65535 when the
// quotient does not fit the 16-bit field (8 kbit/s: one second per 1000 bytes).
TEST(DecodeHeader, DurationTruncatesAndSaturates) {
  struct Row {
    std::int32_t length;
    int duration;
  };
  // At 8 kbit/s, 1999 bytes are 1.999 seconds and count as 1. 65,535,000 bytes reach the limit
  // exactly; 65,536,000 would be 65536, which wraps to 0 in a 16-bit field if it is not capped.
  const Row rows[] = {
      {999, 0},
      {1999, 1},
      {65'534'999, 65534},
      {65'535'000, 65535},
      {65'536'000, 65535},
      {std::numeric_limits<std::int32_t>::max(), 65535},
  };
  for (const Row& row : rows) {
    TMPEGAudio audio = prepared(row.length);
    ASSERT_TRUE(DecodeHeader(Header{.versionBits = 0, .bitRateIndex = 1}.word(), audio));
    // The expected durations hold just for 8 kbit/s, so a wrong bit rate stops the test here
    // instead of producing misleading failures.
    ASSERT_EQ(audio.BitRate, 8);
    EXPECT_EQ(audio.Duration, row.duration) << "Length " << row.length;
  }
  // This result lies below the cap, so it checks the 64-bit product itself: the length times 8
  // does not fit into 32 bits, and saturation cannot hide an overflow.
  TMPEGAudio big = prepared(std::numeric_limits<std::int32_t>::max());
  ASSERT_TRUE(DecodeHeader(Header{.bitRateIndex = 14}.word(), big));
  EXPECT_EQ(big.Duration, 53687);  // 2^31-1 bytes at 320 kbit/s
}

TEST(DecodeHeader, ShortLengthDecodesButNeverValidates) {
  // A length of 5 or less makes the final validity check fail, but only after the facts are filled
  // in. A caller therefore cannot take a non-zero BitRate as a sign of success.
  for (std::int32_t length : {0, 1, 5}) {
    TMPEGAudio audio = prepared(length);
    EXPECT_FALSE(DecodeHeader(0xFFFB9064u, audio)) << "Length " << length;
    EXPECT_EQ(audio.BitRate, 128);
    EXPECT_EQ(audio.FrameSize, 417);
  }
  // The smallest accepted length, which together with the 5 above pins the boundary.
  TMPEGAudio six = prepared(6);
  EXPECT_TRUE(DecodeHeader(0xFFFB9064u, six));
}

TEST(IsValid, EveryConditionCounts) {
  // Builds the smallest object that passes, with Length right at its limit. Each row then changes
  // one field, so a refusal can be traced to that field alone.
  auto base = [] {
    TMPEGAudio audio;
    audio.Length = 6;
    audio.Version = 1;
    audio.Layer = 3;
    audio.FileDate = 1;
    audio.BitRate = 128;
    audio.SampleRate = 44100;
    return audio;
  };
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(TMPEGAudio&);
    bool valid;
  };
  // FileDate is compared with zero and not by sign, since packed stamps from 2044 on are negative.
  // BitRate accepts positive values and the marker -1 for variable rate, so -2 must fail; neither
  // a test for above zero nor one for non-zero would do.
  const Row rows[] = {
      {"as built", [](TMPEGAudio&) {}, true},
      {"Length 5", [](TMPEGAudio& a) { a.Length = 5; }, false},
      {"Length negative", [](TMPEGAudio& a) { a.Length = -100; }, false},
      {"Version 0", [](TMPEGAudio& a) { a.Version = 0; }, false},
      {"Layer 0", [](TMPEGAudio& a) { a.Layer = 0; }, false},
      {"FileDate 0", [](TMPEGAudio& a) { a.FileDate = 0; }, false},
      {"FileDate negative", [](TMPEGAudio& a) { a.FileDate = -1; }, true},
      {"BitRate 0", [](TMPEGAudio& a) { a.BitRate = 0; }, false},
      {"BitRate -1 (variable)", [](TMPEGAudio& a) { a.BitRate = -1; }, true},
      {"BitRate -2", [](TMPEGAudio& a) { a.BitRate = -2; }, false},
      {"SampleRate 0", [](TMPEGAudio& a) { a.SampleRate = 0; }, false},
      {"SampleRate negative", [](TMPEGAudio& a) { a.SampleRate = -8000; }, false},
  };
  for (const Row& row : rows) {
    // A fresh copy per row keeps one change from leaking into the next.
    TMPEGAudio audio = base();
    row.change(audio);
    EXPECT_EQ(audio.IsValid(), row.valid) << row.name;
    EXPECT_EQ(audio.ValidText("Yes", "No"), row.valid ? "Yes" : "No") << row.name;
  }
  // A newly constructed object has to count as invalid until analysis has filled it.
  EXPECT_FALSE(TMPEGAudio().IsValid());
}

}  // namespace
