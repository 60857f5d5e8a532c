/*
 * Tells the audio container of a source from the magic bytes at its start, and where the container
 * begins. IdentifyContainer first tries the formats it accepts at offset 0 alone, then steps over
 * leading ID3v2 tags and compares the bytes behind them with a table. An Ogg stream needs a
 * further look, at the first packet of its first page, to tell the codec.
 */
#include "AudioContainer.h"

#include <taglib/id3v2header.h>

#include <array>
#include <string_view>

namespace playback {

namespace {

constexpr std::size_t Id3v2HeaderBytes = 10;
// Limits the reads spent on a file that starts with a long chain of tags.
constexpr int MaxLeadingTags = 4;

struct Magic {
  std::string_view bytes;
  AudioContainer kind;
};

// Magic numbers at the container's start.
constexpr std::array<Magic, 6> Magics{{
    {"fLaC", AudioContainer::Flac},
    {"MAC ", AudioContainer::Ape},
    {"wvpk", AudioContainer::WavPack},
    {"MPCK", AudioContainer::Musepack},
    {"MP+", AudioContainer::Musepack},
    {"TTA1", AudioContainer::TrueAudio},
}};

// The first packet of an Ogg stream names its codec.
constexpr std::array<Magic, 3> OggCodecs{{
    {std::string_view("\x01vorbis", 7), AudioContainer::OggVorbis},
    {"OpusHead", AudioContainer::OggOpus},
    {"\x7F" "FLAC", AudioContainer::OggFlac},
}};

// ASF's header object GUID, as it lies in the file.
constexpr std::string_view AsfHeaderGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);

// The size test comes first, so a short read near the end of the source is simply no match.
bool StartsWith(const TagLib::ByteVector& bytes, std::string_view magic, unsigned at = 0) {
  return bytes.size() >= at + magic.size() && bytes.containsAt(TagLib::ByteVector(magic.data(), unsigned(magic.size())), at);
}

// Where the bytes after the ID3v2 tags at `offset` start.
std::uint64_t AfterId3v2(TagSource& source, std::uint64_t offset) {
  for (int tags = 0; tags < MaxLeadingTags; ++tags) {
    const TagLib::ByteVector head = source.read(offset, Id3v2HeaderBytes);
    if (head.size() != Id3v2HeaderBytes || !head.startsWith(TagLib::ID3v2::Header::fileIdentifier())) break;
    const TagLib::ID3v2::Header header(head);
    if (header.tagSize() == 0) break;
    // The complete size includes the tag's own header: with 1000 bytes of content the offset moves
    // on by 1010.
    offset += header.completeTagSize();
  }
  return offset;
}

AudioContainer OggCodec(TagSource& source) {
  // A page header is 27 bytes, then its segment table.
  const TagLib::ByteVector page = source.read(0, 27);
  if (page.size() != 27) return AudioContainer::Unknown;
  const unsigned segments = static_cast<unsigned char>(page[26]);
  // The table has one byte per segment, so with a single segment the packet starts at 28. Eight
  // bytes are enough for the longest entry, "OpusHead".
  const TagLib::ByteVector packet = source.read(27 + segments, 8);
  for (const Magic& codec : OggCodecs)
    if (StartsWith(packet, codec.bytes)) return codec.kind;
  return AudioContainer::Unknown;
}

}  // namespace

ContainerStart IdentifyContainer(TagSource& source) {
  // Sixteen bytes hold the longest magic tested at offset 0, the ASF GUID.
  const TagLib::ByteVector head = source.read(0, 16);
  if (StartsWith(head, "OggS")) return {OggCodec(source), 0};
  if (StartsWith(head, "RIFF") && StartsWith(head, "WAVE", 8)) return {AudioContainer::Wav, 0};
  if (StartsWith(head, "FORM") && (StartsWith(head, "AIFF", 8) || StartsWith(head, "AIFC", 8)))
    return {AudioContainer::Aiff, 0};
  if (StartsWith(head, "ftyp", 4)) return {AudioContainer::Mp4, 0};
  if (StartsWith(head, AsfHeaderGuid)) return {AudioContainer::Asf, 0};
  const std::uint64_t start = AfterId3v2(source, 0);
  const TagLib::ByteVector magic = source.read(start, 4);
  for (const Magic& known : Magics)
    if (StartsWith(magic, known.bytes)) return {known.kind, start};
  return {};
}

}  // namespace playback
