// korvalen-tag: shows the MPEG audio facts and the ID3v1 tag of files, and
// writes or removes the tag. Never asks anything: every failure becomes a
// message on stderr and the exit code.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "FileFacts.h"
#include "MPEGAudio.h"
#include "Regional.h"
#include "TagToolOptions.h"
#include "TagToolReport.h"

namespace {

using namespace TagTool;

void PrintOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// One line on stderr, after what stdout holds so far.
void PrintError(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", ProgramName, message.c_str());
}

void PrintUsageError(const std::string& message) {
  PrintError(message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", ProgramName);
}

// The same output on every machine, whatever the locale says.
void FixRegionalFormats() {
  MpegUnit::RegionalFormats& formats = MpegUnit::Regional();
  formats.decimalSeparator = ".";
  formats.thousandsSeparator = ",";
  formats.timeSeparator = ":";
  formats.dateSeparator = "-";
  formats.shortDateFormat = "yyyy/mm/dd";  // "/" stands for the date separator
  formats.longTimeFormat = "hh:nn:ss";
}

void Show(const MpegUnit::TMPEGAudio& audio, const ToolOptions& options) {
  if (options.format)
    PrintOut(audio.ExpandTemplate(*options.format) + "\n");
  else
    PrintOut(FactsBlock(audio));
}

// Why the analysis found no file: nothing there, or something that is not a
// regular file.
std::string MissingFileReason(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return "not a regular file";
  return "no such file";
}

// Stores the edits in the tag. Fields not edited keep the file's tag values;
// without a tag they start empty, so the analysis' stand-ins ("[notag]", the
// file name as title) never reach the file.
void ApplyEdits(MpegUnit::TMPEGAudio& audio, const TagEdits& edits) {
  if (!audio.HasTag()) {
    audio.SetTitle("");
    audio.SetArtist("");
    audio.SetAlbum("");
    audio.SetYear("");
    audio.SetComment("");
    audio.SetTrack(0);
    audio.SetGenre(255);
  }
  if (edits.title) audio.SetTitle(*edits.title);
  if (edits.artist) audio.SetArtist(*edits.artist);
  if (edits.album) audio.SetAlbum(*edits.album);
  if (edits.year) audio.SetYear(*edits.year);
  if (edits.comment) audio.SetComment(*edits.comment);
  if (edits.track) audio.SetTrack(*edits.track);
  if (edits.genre) audio.SetGenre(*edits.genre);
}

// Writes or removes the tag of an analysed MPEG file; false after a message.
bool ChangeTag(MpegUnit::TMPEGAudio& audio, const std::string& name, const ToolOptions& options) {
  const bool write = options.action == Action::WriteTag;
  const std::string failed = name + (write ? ": cannot write the tag: " : ": cannot remove the tag: ");
  std::int32_t result = 0;
  try {
    if (write) {
      ApplyEdits(audio, options.edits);
      result = audio.WriteTag();
    } else {
      result = audio.RemoveTag();
    }
  } catch (const MpegUnit::InOutError& error) {
    // The library has put the file back as it was.
    PrintError(failed + (error.errorCode() ? std::strerror(error.errorCode()) : error.what()));
    return false;
  }
  if (result == 0) return true;
  PrintError(failed + (result < 0 ? MissingFileReason(audio.FileName) : std::strerror(result)));
  return false;
}

// Analyses one file, changes its tag when asked and prints it; false when the
// file failed in any way (after its message).
bool ProcessFile(const std::string& name, const ToolOptions& options) {
  MpegUnit::TMPEGAudio audio;
  audio.OnError = nullptr;
  audio.AutoLoad = false;  // Load below, to see its result
  audio.SetFileName(name);
  const std::int32_t code = audio.Load();

  if (code > 0) {
    PrintError(name + ": " + std::strerror(code));
    return false;
  }
  if (code < 0 && !MpegUnit::FileExists(audio.FileName)) {
    PrintError(name + ": " + MissingFileReason(audio.FileName));
    return false;
  }
  // A readable file whose search found no frame pair, or one too short to
  // analyse at all. With a frame found the analysis can still fail: the file
  // ends right after that frame, its Xing block has no frame count, or a read
  // failed; the block then shows the facts as far as they were gathered.
  const bool mpeg = code == 0 && audio.IsValid();
  const std::string problem =
      audio.IsValid() ? "the analysis stopped early (the file ends after its first frame, a Xing block without "
                        "frame count, or a read error)"
                      : "holds no MPEG audio";

  if (options.action == Action::Show) {
    Show(audio, options);
    if (!mpeg) PrintError(name + ": " + problem);
    return mpeg;
  }
  if (!mpeg) {
    PrintError(name + ": " + problem + "; the tag is not changed");
    return false;
  }
  if (!ChangeTag(audio, name, options)) return false;
  Show(audio, options);
  return true;
}

int Run(int argc, char** argv) {
  ParseOutcome parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    PrintUsageError(parsed.error);
    return ExitUsage;
  }
  const ToolOptions& options = *parsed.options;
  if (options.help) {
    PrintOut(HelpText());
    return ExitOk;
  }
  if (options.version) {
    PrintOut(std::string(ProgramName) + " " KORVALEN_VERSION "\n");
    return ExitOk;
  }
  for (const auto& warning : parsed.warnings) PrintError(warning);

  FixRegionalFormats();
  int exitCode = ExitOk;
  for (const auto& file : options.files)
    if (!ProcessFile(file, options)) exitCode = ExitFileFailed;
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return ExitFileFailed;
  }
}
