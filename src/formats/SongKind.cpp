#include "SongKind.h"

#include <array>
#include <string>

#include "Names.h"

namespace playback {
namespace {

struct KindByExtension {
  std::string_view extension;
  SongKind kind;
};

// The tracker formats go to the module decoder, MP3 and WAV to the stream
// decoders.
constexpr std::array<KindByExtension, 8> Kinds = {{
    {"xm", SongKind::Module},
    {"mod", SongKind::Module},
    {"s3m", SongKind::Module},
    {"it", SongKind::Module},
    {"mtm", SongKind::Module},
    {"mo3", SongKind::Module},
    {"mp3", SongKind::Mp3},
    {"wav", SongKind::Wav},
}};

constexpr std::string_view PackageExtension = "umx";

// The extension without its dot, in small letters; empty when there is none.
// Only ASCII letters change, whatever the locale, so a name's other bytes
// (UTF-8) never match a different extension.
std::string LowerExtension(std::string_view path) {
  const std::string_view dotted = playlist::ExtensionOf(path);
  std::string extension(dotted.empty() ? dotted : dotted.substr(1));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return extension;
}

}  // namespace

SongKind KindOf(std::string_view path) {
  const std::string extension = LowerExtension(path);
  for (const auto& entry : Kinds)
    if (entry.extension == extension) return entry.kind;
  return SongKind::Unknown;
}

bool IsPackageName(std::string_view path) { return LowerExtension(path) == PackageExtension; }

}  // namespace playback
