// TMPEGAudio: one analysed MPEG audio file. Setting the file name (with
// AutoLoad) searches the file for its first pair of consecutive valid frame
// headers, takes the header facts from them, recognises a variable bit rate by
// the "Xing" block, reads an ID3v1 tag at the end and gathers file facts.
//
// Texts of the tag part (TagID .. Comment) and DefaultArtist/DefaultTitle,
// which stand in for the tag's, are Latin-1 bytes, as the tag holds them;
// FileName and VolumeLabel are the file system's bytes (UTF-8).
//
// Threading: an object is used by one thread at a time. The search calls the
// process-wide PumpMessages hook now and then, so the caller's pending events
// may run in the middle of Load.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "DateTime.h"

namespace MpegUnit {

class TMPEGAudio;

// Dialog result codes of an error handler.
enum : std::uint16_t { mrCancel = 2, mrRetry = 4, mrIgnore = 5 };

using TErrorHandler = std::function<std::uint16_t(TMPEGAudio&)>;

// The default OnError handler: asks the prompt installed with
// SetOpenErrorPrompt (which shows "Error openning file: " and the path with
// Cancel, Retry and Ignore); without one it answers as Cancel would.
std::uint16_t ShowOpenError(TMPEGAudio& audio);
void SetOpenErrorPrompt(std::function<std::uint16_t(const std::string& fileName)> prompt);

// Dispatches the caller's pending events during a long search; a no-op until
// the caller installs one. The search calls it at least once for every 64 KiB
// it passes over and at most once per 300 bytes, so the hook should be cheap
// and limit itself by time.
void PumpMessages();
void SetPumpMessages(std::function<void()> pump);

// A read, write, positioning or truncation that failed after a tag operation
// had opened its file.
class InOutError : public std::runtime_error {
 public:
  InOutError(const std::string& fileName, int errorCode, const std::string& what);
  const std::string& fileName() const { return fileName_; }
  int errorCode() const { return errorCode_; }

 private:
  std::string fileName_;
  int errorCode_;
};

inline constexpr std::string_view NoTagText = "[notag]";
inline constexpr std::string_view ShortNameRefusal = "Error converting long filename to short.";

class TMPEGAudio {
 public:
  TMPEGAudio();

  // Tag part.
  std::string TagID;
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  std::string Comment;
  std::uint8_t GenreNr = 0;
  std::uint8_t Track = 0;
  // Header facts.
  std::uint16_t Duration = 0;
  std::int32_t Length = 0;
  std::uint8_t Version = 0;
  std::uint8_t Layer = 0;
  std::int32_t SampleRate = 0;
  std::int32_t BitRate = 0;  // kbit/s; -1 for a variable bit rate
  std::uint8_t Mode = 0;
  bool Copyright = false;
  bool Original = false;
  bool ErrorProt = false;
  std::uint8_t Padding = 0;
  std::uint16_t FrameSize = 0;
  // File facts.
  std::string FileName;
  std::int32_t FileDate = 0;
  std::string VolumeLabel;
  // Owner's settings.
  std::int32_t ScanLimit = 0;  // 0 (or less): search the whole file
  std::string DefaultArtist = "Unknown Artist";
  std::string DefaultTitle = "Unknown Title";
  bool AutoLoad = true;
  TErrorHandler OnError = ShowOpenError;
  std::int32_t FirstValidHeader = 0;
  std::string DisplayTemplate;
  std::string DisplayText;

  void SetFileName(std::string_view name);
  // 0 done (or a file too short to analyse), -1 failed, a positive errno when
  // the file did not open; replaced by the OnError handler's answer when set.
  std::int32_t Load();
  void Reset();

  bool IsValid() const;
  bool HasTag() const;
  std::string GetArtist() const;
  std::string GetTitle() const;
  std::string GenreText() const;
  std::string ModeText() const;
  std::string LayerText() const;
  std::string CopyrightText(std::string_view yes, std::string_view no) const;
  std::string OriginalText(std::string_view yes, std::string_view no) const;
  std::string ErrorProtText(std::string_view yes, std::string_view no) const;
  std::string ValidText(std::string_view yes, std::string_view no) const;
  TDateTime DurationTime() const;
  TDateTime FileDateTime() const;
  // There are no short (8.3) names here: always the refusal text.
  std::string FileNameShort() const;
  std::string ExpandTemplate(std::string_view templ) const;

  // Tag setters: memory only, until WriteTag. Texts are Latin-1.
  void SetTitle(std::string_view text);
  void SetArtist(std::string_view text);
  void SetAlbum(std::string_view text);
  void SetYear(std::string_view text);
  void SetComment(std::string_view text);
  void SetGenre(std::uint8_t code);
  void SetTrack(std::uint8_t track);

  // 0 done, -1 no file under FileName, a positive errno when the file did not
  // open. Both touch only the file's last 128 bytes and end with Load. A
  // failure after the open throws InOutError with the file as it was.
  std::int32_t WriteTag();
  std::int32_t RemoveTag();

 private:
  std::int32_t Attempt(const std::string& givenName);
  void ClearHeaderFacts();
  void RefreshDisplayText();
};

}  // namespace MpegUnit
