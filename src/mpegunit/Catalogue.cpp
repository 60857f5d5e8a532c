#include "Catalogue.h"

#include <ctime>

#include "FileFacts.h"
#include "FrameHeader.h"
#include "MPEGAudio.h"
#include "Macros.h"
#include "Regional.h"
#include "Text.h"

namespace MpegUnit {

namespace {

const TMPEGAudio& Audio(const void* fileObject) { return *static_cast<const TMPEGAudio*>(fileObject); }

std::string Utf8(const std::string& latin1) { return Latin1ToUtf8(latin1); }

std::string FormatFileDate(const TMPEGAudio& a, const std::string& format) {
  return FormatDateTime(format, a.FileDateTime(), Regional());
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const auto date = EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0});
  return FormatDateTime(Regional().shortDateFormat, date.value_or(0.0), Regional());
}

// The part of the file name after the first separator, when there is one.
std::string_view AfterSeparator(const TMPEGAudio& a, bool& found) {
  const std::string_view name = LastComponent(a.FileName);
  const auto at = name.find(ArtistTitleSeparator);
  found = at != std::string_view::npos;
  return found ? name.substr(at + 1) : std::string_view();
}

using F = TFileValueFunc;

// Value functions of the file macros, in catalogue order.
const F FileValues[] = {
    [](const void* f) { return std::string(LastComponent(Audio(f).FileName)); },
    [](const void* f) { return std::string(LastComponent(Audio(f).FileNameShort())); },
    [](const void* f) { return std::string(FolderPart(Audio(f).FileName)); },
    [](const void* f) { return std::string(LastComponent(Audio(f).VolumeLabel)); },
    [](const void* f) { return Utf8(Audio(f).GetTitle()); },
    [](const void* f) { return ExtractedTitle(Audio(f)); },
    [](const void* f) { return GuessedTitle(Audio(f)); },
    [](const void* f) { return FormatFileDate(Audio(f), Regional().shortDateFormat); },
    [](const void* f) { return FormatFileDate(Audio(f), "yyyymmddhhnnss"); },
    [](const void* f) { return FormatFileDate(Audio(f), Regional().longTimeFormat); },
    [](const void* f) { return Utf8(Audio(f).GetArtist()); },
    [](const void* f) { return ExtractedArtist(Audio(f)); },
    [](const void* f) { return GuessedArtist(Audio(f)); },
    [](const void* f) { return Utf8(Audio(f).Album); },
    [](const void* f) { return Utf8(Audio(f).Year); },
    [](const void* f) { return Utf8(Audio(f).Comment); },
    [](const void* f) { return Audio(f).GenreText(); },
    [](const void* f) { return std::to_string(Audio(f).GenreNr); },
    [](const void* f) { return std::to_string(Audio(f).Track); },
    [](const void* f) { return std::to_string(Audio(f).Duration); },
    [](const void* f) { return FormatNumber(Audio(f).Duration, 0, true, Regional()); },
    [](const void* f) { return FormatNumber(Audio(f).Duration / 60.0, 1, true, Regional()); },
    [](const void* f) { return FormatNumber(Audio(f).Duration / 60.0, 1, true, Regional()); },
    [](const void* f) {
      // Minutes and seconds of the time of day; whole hours are not shown.
      const int seconds = Audio(f).Duration;
      std::string ss = std::to_string(seconds % 60);
      return std::to_string((seconds % 3600) / 60) + Regional().timeSeparator + (ss.size() < 2 ? "0" + ss : ss);
    },
    [](const void* f) { return std::to_string(Audio(f).Length); },
    [](const void* f) { return FormatNumber(Audio(f).Length, 0, true, Regional()); },
    [](const void* f) { return std::to_string(Audio(f).Length / 1024); },
    [](const void* f) { return FormatNumber(Audio(f).Length / 1024.0, 0, true, Regional()); },
    [](const void* f) { return FormatNumber(Audio(f).Length / 1048576.0, 1, false, Regional()); },
    [](const void* f) {
      const auto v = Audio(f).Version;
      return std::string(VersionTexts[v < VersionTexts.size() ? v : 0]);
    },
    [](const void* f) { return Audio(f).LayerText(); },
    [](const void* f) { return std::to_string(Audio(f).Layer); },
    [](const void* f) { return std::to_string(Audio(f).SampleRate); },
    [](const void* f) { return FormatNumber(Audio(f).SampleRate / 1000.0, 1, false, Regional()); },
    [](const void* f) { return Audio(f).BitRate == -1 ? std::string("VBR") : std::to_string(Audio(f).BitRate); },
    [](const void* f) { return Audio(f).ErrorProtText("Yes", "No"); },
    [](const void* f) { return Audio(f).ErrorProtText("*", " "); },
    [](const void* f) { return Audio(f).CopyrightText("Yes", "No"); },
    [](const void* f) { return Audio(f).CopyrightText("*", " "); },
    [](const void* f) { return Audio(f).OriginalText("Yes", "No"); },
    [](const void* f) { return Audio(f).OriginalText("*", " "); },
    [](const void* f) { return Audio(f).ModeText(); },
    [](const void* f) { return ChooseText(Audio(f).Mode != 3, "Stereo", "Mono"); },
};

struct Row {
  const char* code;
  const char* name;
  int width;
  char align;
  const char* description;
};

constexpr Row FileRows[] = {
    {"FN", "FileName", 40, 'L', "Mpeg audio file name"},
    {"FNS", "FileNameShort", 40, 'L', "Mpeg audio file name short (8+3)"},
    {"FP", "FilePath", 40, 'L', "MPEG audio file path (without file name)"},
    {"VL", "VolumeLabel", 11, 'L', "Volume label"},
    {"T", "Title", 30, 'L', "Title"},
    {"ET", "ExtractedTitle", 30, 'L', "Title extracted from file name"},
    {"GT", "GuessedTitle", 30, 'L', "Title guessed from TAG or from file name"},
    {"FD", "FileDate", 10, 'L', "Date of last file change"},
    {"FDTFS", "FileDateTimeForSort", 14, 'L', "File Date time formated for sorting (yyyymmddhhmmss)."},
    {"FT", "FileTime", 11, 'L', "Time of last file change"},
    {"A", "Artist", 30, 'L', "Artist"},
    {"EA", "ExtractedArtist", 30, 'L', "Artist extracted from file name"},
    {"GA", "GuessedArtist", 30, 'L', "Artist guessed from TAG or from file name"},
    {"ALB", "Album", 35, 'L', "Album"},
    {"Y", "Year", 4, 'L', "Year"},
    {"CMNT", "Comment", 30, 'L', "Comment"},
    {"G", "Genre", 25, 'L', "Genre description"},
    {"GNR", "GenreNr", 3, 'R', "Genre code"},
    {"TR", "Track", 3, 'R', "Album track number"},
    {"D", "Duration", 8, 'R', "Duration (seconds)"},
    {"DC", "DurationComma", 10, 'R', "Duration, thousands comma delimited (seconds)"},
    {"DM", "DurationMinutes", 7, 'R', "Duration (minutes)"},
    {"DMC", "DurationMinutesComma", 9, 'R', "Duration, thousands comma delimited (minutes)"},
    {"DF", "DurationForm", 8, 'R', "Duration (formated as MM:SS)"},
    {"L", "Length", 12, 'R', "File length in bytes"},
    {"LC", "LengthComma", 15, 'R', "File length in bytes, thousands comma delimited"},
    {"LK", "LengthKB", 9, 'R', "File length in kilobytes"},
    {"LKC", "LengthKBComma", 11, 'R', "File length in kilobytes, thousands comma delimited"},
    {"LM", "LengthMB", 9, 'R', "File length in megabytes (one decimal place)"},
    {"V", "Version", 3, 'L', "MPEG Audio version."},
    {"LY", "Layer", 3, 'L', "MPEG Audio Layer Type (I, II, III or else for unknown)"},
    {"LYN", "LayerNr", 1, 'L', "MPEG Audio Layer Type (1, 2, 3 or else for unknown)"},
    {"SR", "SampleRate", 5, 'R', "Sample rate"},
    {"SRK", "SampleRateKHz", 4, 'R', "Sample rate in kilobytes"},
    {"BR", "BitRate", 3, 'R', "BitRate in kilobytes"},
    {"EP", "ErrorProt", 3, 'L', "Error protection ('Yes'/'No')"},
    {"EP*", "ErrorProt*", 1, 'L', "Error Protection ('*'/' ')"},
    {"C", "Copyright", 3, 'L', "Copyrighted ('Yes'/'No')"},
    {"C*", "Copyright*", 1, 'L', "Copyrighted ('*'/' ')"},
    {"O", "Original", 3, 'L', "Original ('Yes'/'No')"},
    {"O*", "Original*", 3, 'L', "Original ('*'/' ')"},
    {"M", "Mode", 12, 'L', "Channel mode ('Stereo'/'Joint-Stereo'/'Dual-Channel'/'Mono')"},
    {"S", "Stereo", 6, 'L', "Stereo mode ('Stereo'/'Mono')"},
};
static_assert(std::size(FileRows) == std::size(FileValues));

constexpr Row SpecialRows[] = {
    {"NL", "NewLine", 2, 'L', "New line (CRLF)"},
    {"#", "SoftNewLine", 2, 'L', "Soft Newline, not used in output document"},
    {"TB", "Tab", 1, 'L', "Tabulator"},
    {"nnn", "nnn", 1, 'L', "Character ASCII code (enter decimal value)"},
    {"", "", 1, 'L', "Percent sign (%)"},
};

struct ListRow {
  const char* code;
  const char* name;
  const char* group;
  int width;
  char align;
  const char* description;
};

constexpr const char* ListData = "List data";
constexpr const char* GroupData = "Group Data";
constexpr const char* OutputDocument = "Output document";

constexpr ListRow ListRows[] = {
    {"FPR", "FilePathRelative", ListData, 40, 'L',
     "MPEG audio file path relative to output document (without file name)"},
    {"N", "No", ListData, 6, 'R', "Order No of file in list"},
    {"FC", "FileCount", ListData, 6, 'R', "Total number of files in list"},
    {"FCC", "FileCountComma", ListData, 7, 'R', "Total number of files in list, thousands comma separated"},
    {"GN", "GroupNo", GroupData, 6, 'R', "Order No of group"},
    {"GFN", "GroupFileNo", GroupData, 6, 'R', "Order No of file in group"},
    {"GFC", "GroupFileCount", GroupData, 6, 'R', "Total number of files in group"},
    {"GFCC", "GroupFileCountComma", GroupData, 7, 'R', "Total number of files in group, thousands comma separated"},
    {"AC", "ArtistCount", ListData, 6, 'R', "Total number of artists in whole list"},
    {"GC", "GroupCount", ListData, 6, 'R', "Total number of groups in whole list"},
    {"GD", "GroupDuration", GroupData, 8, 'R', "Total duration in seconds for group"},
    {"GDC", "GroupDurationComma", GroupData, 10, 'R', "Total duration in seconds for group, thousands comma separated"},
    {"GDM", "GroupDurationMinutes", GroupData, 7, 'R', "Total duration in minutes for group"},
    {"GDMC", "GroupDurationMinutesComma", GroupData, 9, 'R',
     "Total duration in minutes for group, thousands comma separated"},
    {"GDF", "GroupDurationForm", GroupData, 8, 'R', "Total duration for group, formated as HH:MM:SS"},
    {"GL", "GroupLength", GroupData, 12, 'R', "Total length in bytes for group"},
    {"GLC", "GroupLengthComma", GroupData, 15, 'R', "Total length in bytes for group, thousands comma separated"},
    {"GLK", "GroupLengthKB", GroupData, 9, 'R', "Total length in KB for group"},
    {"GLK", "GroupLengthKBComma", GroupData, 11, 'R', "Total length in KB for group, thousands comma separated"},
    {"GLM", "GroupLengthMB", GroupData, 9, 'R', "Total length in MB for group"},
    {"DS", "DurationSum", ListData, 8, 'R', "Total duration in seconds for whole list"},
    {"DSC", "DurationSumComma", ListData, 10, 'R', "Total duration in seconds for whole list,thousands comma separated"},
    {"DSM", "DurationSumMinutes", ListData, 7, 'R', "Total duration in minutes for whole list"},
    {"DSMC", "DurationSumMinutesComma", ListData, 9, 'R',
     "Total duration in minutes for whole list, thousands comma separated"},
    {"DSF", "DurationSumForm", ListData, 8, 'R', "Total duration for whole list formated as HH:MM:SS"},
    {"LS", "LengthSum", ListData, 12, 'R', "Total length in bytes for all files in list"},
    {"LSC", "LengthSumComma", ListData, 15, 'R', "Total length in bytes for all files in list, thousands comma separated"},
    {"LKS", "LengthKBSum", ListData, 9, 'R', "Total length in KB for all files in list"},
    {"LKSC", "LengthKBSumComma", ListData, 11, 'R',
     "Total length in KB for all files in list, thousands comma separated"},
    {"LMS", "LengthMBSum", ListData, 9, 'R', "Total length in MB for all files in list"},
    {"OD", "OutputDoc", OutputDocument, 40, 'L', "Output document file name"},
    {"OP", "OutputPath", OutputDocument, 40, 'L', "Output document path (without filename)"},
    {"TN", "TemplateName", OutputDocument, 40, 'L', "Template name"},
};

}  // namespace

void RegisterCatalogue(TMacroDefinitions& d) {
  constexpr const char* fileGroup = "Mpeg audio file";
  for (std::size_t i = 0; i < std::size(FileRows); ++i) {
    const Row& r = FileRows[i];
    TValueFunc func;
    func.file = FileValues[i];
    d.AddMacro(r.code, r.name, r.width, r.align, 'N', r.description, fileGroup, TMacroKind::mkFile, func, "");
  }

  TValueFunc today;
  today.system = &Today;
  d.AddMacro("PV", "ProgramVersion", 12, 'L', 'N', "Program version number", "System", TMacroKind::mkSystem,
             TValueFunc{nullptr, [] { return std::string(ProgramVersionText); }, nullptr}, "");
  d.AddMacro("CD", "CurrentDate", 10, 'R', 'N', "Current system date", "System", TMacroKind::mkSystem, today, "");
  d.AddMacro("CT", "CurrentTime", 8, 'R', 'N', "Current system time", "System", TMacroKind::mkSystem, today, "");

  for (const Row& r : SpecialRows) {
    d.AddMacro(r.code, r.name, r.width, r.align, 'N', r.description, "Special", TMacroKind::mkNoExec, {}, "");
  }

  d.AddMacro("FPN", "FilePathName", 80, 'L', 'N', "File path and name", fileGroup, TMacroKind::mkTemplate, {},
             "%FP,T%%FN,T%");
  d.AddMacro("GAT", "GuessedArtistTitle", 80, 'L', 'N', "Artist and title guessed from TAG or file name", fileGroup,
             TMacroKind::mkTemplate, {}, "%GA,T% - %GT,T%");

  for (const ListRow& r : ListRows) {
    d.AddMacro(r.code, r.name, r.width, r.align, 'N', r.description, r.group, TMacroKind::mkList, {}, "");
  }
}

std::string ExtractedArtist(const TMPEGAudio& audio) {
  const std::string_view name = LastComponent(audio.FileName);
  const auto at = name.find(ArtistTitleSeparator);
  return at == std::string_view::npos ? std::string() : TrimText(name.substr(0, at));
}

std::string ExtractedTitle(const TMPEGAudio& audio) {
  bool found = false;
  std::string title = TrimText(AfterSeparator(audio, found));
  if (!found) return {};
  const auto dot = title.rfind('.');
  if (dot != std::string::npos) title.erase(dot);
  return title;
}

std::string GuessedArtist(const TMPEGAudio& audio) {
  if (audio.HasTag()) return Latin1ToUtf8(audio.GetArtist());
  std::string artist = ExtractedArtist(audio);
  return artist.empty() ? Latin1ToUtf8(audio.DefaultArtist) : artist;
}

std::string GuessedTitle(const TMPEGAudio& audio) {
  if (audio.HasTag()) return Latin1ToUtf8(audio.GetTitle());
  std::string title = ExtractedTitle(audio);
  return title.empty() ? Latin1ToUtf8(audio.DefaultTitle) : title;
}

}  // namespace MpegUnit
