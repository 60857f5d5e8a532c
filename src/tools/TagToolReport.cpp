#include "TagToolReport.h"

#include "MPEGAudio.h"
#include "Text.h"

namespace TagTool {
namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

std::string FactsBlock(const MpegUnit::TMPEGAudio& audio) {
  using MpegUnit::Latin1ToUtf8;
  std::string out;
  auto line = [&out](const char* key, const std::string& value) {
    out += key;
    out += ": ";
    out += value;
    out += '\n';
  };
  auto number = [&line](const char* key, long long value) { line(key, std::to_string(value)); };

  line("file", audio.FileName);
  line("valid", YesNo(audio.IsValid()));
  number("version", audio.Version);
  number("layer", audio.Layer);
  number("sample_rate", audio.SampleRate);
  number("bit_rate", audio.BitRate);
  number("mode", audio.Mode);
  number("duration", audio.Duration);
  number("frame_size", audio.FrameSize);
  number("first_valid_header", audio.FirstValidHeader);
  number("length", audio.Length);
  number("padding", audio.Padding);
  line("copyright", YesNo(audio.Copyright));
  line("original", YesNo(audio.Original));
  line("error_protection", YesNo(audio.ErrorProt));
  line("has_tag", YesNo(audio.HasTag()));
  line("title", Latin1ToUtf8(audio.Title));
  line("artist", Latin1ToUtf8(audio.Artist));
  line("album", Latin1ToUtf8(audio.Album));
  // The year field is four bytes as stored: zero bytes and space padding go.
  line("year", Latin1ToUtf8(MpegUnit::TrimTagText(audio.Year)));
  line("comment", Latin1ToUtf8(audio.Comment));
  number("track", audio.Track);
  number("genre", audio.GenreNr);
  out += '\n';
  return out;
}

}  // namespace TagTool
