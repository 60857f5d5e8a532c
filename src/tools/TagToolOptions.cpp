#include "TagToolOptions.h"

#include <array>
#include <charconv>
#include <string_view>

#include "Genres.h"
#include "Text.h"

namespace TagTool {
namespace {

enum class ValueKind { Format, Text, Track, Genre };

struct ValueOption {
  std::string_view name;
  ValueKind kind;
  std::optional<std::string> TagEdits::*text = nullptr;
  std::size_t capacity = 0;  // characters the tag field holds
};

// The ID3v1 fields: 30 characters each, the year 4.
constexpr std::array<ValueOption, 8> ValueOptions = {{
    {"--format", ValueKind::Format},
    {"--title", ValueKind::Text, &TagEdits::title, 30},
    {"--artist", ValueKind::Text, &TagEdits::artist, 30},
    {"--album", ValueKind::Text, &TagEdits::album, 30},
    {"--year", ValueKind::Text, &TagEdits::year, 4},
    {"--comment", ValueKind::Text, &TagEdits::comment, 30},
    {"--track", ValueKind::Track},
    {"--genre", ValueKind::Genre},
}};

const ValueOption* FindValueOption(std::string_view name) {
  for (const auto& option : ValueOptions)
    if (option.name == name) return &option;
  return nullptr;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '\'');
  out.append(text);
  out.push_back('\'');
  return out;
}

// Stores one option value; returns a usage error, or an empty text.
std::string ApplyValue(const ValueOption& option, const std::string& value, ToolOptions& options,
                       std::vector<std::string>& warnings) {
  switch (option.kind) {
    case ValueKind::Format:
      options.format = value;
      return {};
    case ValueKind::Track:
      if (auto track = ParseByte(value)) {
        options.edits.track = *track;
        return {};
      }
      return "--track needs a number from 0 to 255, not " + Quoted(value);
    case ValueKind::Genre:
      if (auto genre = ParseGenre(value)) {
        options.edits.genre = *genre;
        return {};
      }
      return "--genre needs a code from 0 to 255 or a genre name (see --help), not " + Quoted(value);
    case ValueKind::Text:
      break;
  }
  bool lossless = true;
  std::string latin1 = MpegUnit::Utf8ToLatin1(value, &lossless);
  if (!lossless)
    return std::string(option.name) + " " + Quoted(value) +
           " holds characters outside Latin-1, which an ID3v1 tag cannot store";
  if (latin1.size() > option.capacity) {
    latin1.resize(option.capacity);
    warnings.push_back("warning: " + std::string(option.name) + " is longer than " + std::to_string(option.capacity) +
                       " characters; it is cut to " + Quoted(MpegUnit::Latin1ToUtf8(latin1)));
  }
  options.edits.*option.text = std::move(latin1);
  return {};
}

}  // namespace

std::optional<std::uint8_t> ParseByte(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> ParseGenre(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) return ParseByte(text);
  if (auto code = MpegUnit::FindGenre(text)) return static_cast<std::uint8_t>(*code);
  return std::nullopt;
}

ParseOutcome ParseArguments(const std::vector<std::string>& args) {
  ParseOutcome outcome;
  ToolOptions options;
  bool remove = false;
  bool optionsEnded = false;
  auto fail = [&outcome](std::string error) {
    outcome.error = std::move(error);
    return outcome;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" alone is a file name, as is everything after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--remove") {
      remove = true;
    } else {
      // "--title T" or "--title=T".
      std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
      std::string_view name = std::string_view(arg).substr(0, equals);
      const ValueOption* option = FindValueOption(name);
      if (!option) return fail("unknown option " + Quoted(name));
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail("option " + Quoted(name) + " needs a value");
      }
      std::string error = ApplyValue(*option, value, options, outcome.warnings);
      if (!error.empty()) return fail(error);
    }
  }

  if (!options.help && !options.version) {
    if (remove && options.edits.any()) return fail("--remove cannot be combined with options that write the tag");
    if (options.files.empty()) return fail("no file given");
    if (remove)
      options.action = Action::RemoveTag;
    else if (options.edits.any())
      options.action = Action::WriteTag;
  }
  outcome.options = std::move(options);
  return outcome;
}

}  // namespace TagTool
