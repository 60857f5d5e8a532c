#include "PlaybackController.h"

#include <unistd.h>

#include <algorithm>

#include "Mp3Title.h"
#include "MusicPackage.h"
#include "SongKind.h"

namespace playback {

namespace {

// Releases a handle whose song has ended by itself: it holds the decoder and
// the open file until then.
template <typename Free>
void ReleaseEnded(SND_HANDLE& handle, Free free) {
  if (handle != 0 && SND_ChannelIsActive(handle) == 0) {
    free(handle);
    handle = 0;
  }
}

}  // namespace

PlaybackController::PlaybackController(PlayerHost& host) : host_(host) {
  state_.TempDir = folder_.Path();
}

PlaybackController::~PlaybackController() = default;

// ---------------------------------------------------------------- opening

std::string PlaybackController::ResolvePlayable(const std::string& path) {
  state_.SourceFile = path;
  state_.PlayFile = path;  // also when the extraction below throws
  state_.PlayFile = ExtractPackageModule(path, state_.TempDir);
  return state_.PlayFile;
}

bool PlaybackController::OpenAndPlay(const std::string& path) {
  bool started = false;
  if (AnyChannelActive(state_)) StopChannels();
  // A song that ended by itself still holds its handle; the new song takes
  // its place.
  ReleaseEnded(state_.MusicHandle, SND_MusicFree);
  ReleaseEnded(state_.StreamHandle, SND_StreamFree);

  const std::string playFile = ResolvePlayable(path);
  const SongKind kind = KindOf(playFile);
  switch (kind) {
    case SongKind::Module: {
      state_.MusicHandle = SND_MusicLoad(false, playFile.c_str(), 0, 0, 1);
      // The module is in the layer's memory now.
      if (playFile != state_.SourceFile) ::unlink(playFile.c_str());
      display_.song.maximum = SND_MusicGetLength(state_.MusicHandle);
      if (SND_MusicPlay(state_.MusicHandle) != 0) {
        started = true;
        state_.PlayKind = 1;
      }
      const char* name = SND_MusicGetName(state_.MusicHandle);
      state_.SongName = name && *name ? name : NoSongName;
      break;
    }
    case SongKind::Mp3:
    case SongKind::Wav: {
      const bool wav = kind == SongKind::Wav;
      state_.StreamHandle = SND_StreamCreateFile(false, playFile.c_str(), 0, 0, 0);
      display_.song.maximum = SND_StreamGetLength(state_.StreamHandle);
      if (SND_StreamPlay(state_.StreamHandle, false, 0) != 0) {
        // An MP3 is announced by its tag's title, read through the row's
        // own name.
        if (!wav) state_.SongName = Mp3TagTitle(path).value_or(NoSongName);
        started = true;
        state_.PlayKind = 2;
      }
      if (wav) state_.SongName = state_.SourceFile;
      break;
    }
    case SongKind::Unknown:
      // An extracted module of a kind the player does not know stays until
      // the window closes (when it is still PlayFile then).
      break;
  }
  if (!state_.ListMode) display_.total.maximum = display_.song.maximum;
  return started;
}

void PlaybackController::StopChannels() {
  display_.songName = NoSongName;
  display_.total.position = 0;
  display_.song.position = 0;
  if (state_.MusicHandle != 0) {
    if (SND_ChannelStop(state_.MusicHandle) != 0) SND_MusicFree(state_.MusicHandle);
    state_.MusicHandle = 0;
  }
  if (state_.StreamHandle != 0) {
    if (SND_ChannelStop(state_.StreamHandle) != 0) SND_StreamFree(state_.StreamHandle);
    state_.StreamHandle = 0;
  }
}

// ---------------------------------------------------------------- commands

bool PlaybackController::A_PlayUpdate() const { return host_.SelectedRow() >= 0 || state_.Paused; }

void PlaybackController::A_PlayExecute() {
  if (state_.Paused) {
    state_.Paused = false;
    SND_Start();
    lastPlay_ = PlayOutcome::Resumed;
    return;
  }
  lastPlay_ = PlayOutcome::Failed;  // also when opening throws
  const int row = host_.SelectedRow();
  if (row >= 0 && OpenAndPlay(host_.RowPath(row))) {
    lastPlay_ = PlayOutcome::Started;
    state_.Paused = false;
    display_.songName = state_.SongName;
    host_.ShowSelectedRow();
  } else if (!state_.ListMode) {
    display_.songName = UnknownFormat;
  }
}

bool PlaybackController::A_PauseUpdate() const { return AnyChannelActive(state_); }

void PlaybackController::A_PauseExecute() {
  SND_Pause();
  SND_ChannelPause(0);
  state_.Paused = true;
}

bool PlaybackController::A_StopUpdate() const { return AnyChannelActive(state_); }

void PlaybackController::A_StopExecute() {
  state_.ListMode = false;
  StopChannels();
}

bool PlaybackController::A_prevUpdate() const {
  const int row = host_.SelectedRow();
  return host_.RowCount() > 0 && row >= 0 && row - 1 >= 0 && row - 1 < host_.RowCount();
}

bool PlaybackController::A_nextUpdate() const {
  const int row = host_.SelectedRow();
  return host_.RowCount() > 0 && row >= 0 && row + 1 < host_.RowCount();
}

void PlaybackController::A_prevExecute() { Skip(-1); }
void PlaybackController::A_nextExecute() { Skip(+1); }

void PlaybackController::Skip(int step) {
  if (state_.ListMode) {
    state_.ListIndex += step;
    state_.SkipRequest = true;  // list play moves on at its next step
    return;
  }
  const int row = host_.SelectedRow();
  host_.Execute(PlayerCommand::Stop);
  host_.SelectRow(row + step);
  host_.Execute(PlayerCommand::Play);
}

bool PlaybackController::A_PlayListUpdate() const { return host_.RowCount() >= 1; }

void PlaybackController::A_PlayListExecute() {
  if (state_.Paused) {
    host_.Execute(PlayerCommand::Play);  // resumes; no list play
    return;
  }
  state_.ListIndex = 0;
  state_.SkipRequest = false;
  state_.ListMode = true;
  display_.total = {std::uint64_t(host_.RowCount()), 0};
  display_.song.position = 0;
  ListPlayTurn();
  Continue();
}

void PlaybackController::A_OpenPlayExecute() {
  const std::vector<std::string> chosen = host_.ChooseFilesToPlay();
  if (chosen.empty()) return;
  host_.Execute(PlayerCommand::ClearList);
  host_.AddFiles(chosen);
  // List play does not hold this command up: it goes on by itself, so a list
  // of one row is the only case left for Play.
  if (host_.RowCount() > 1) {
    host_.Execute(PlayerCommand::PlayList);
  } else if (host_.RowCount() == 1) {
    host_.SelectRow(0);
    host_.Execute(PlayerCommand::Play);
  }
}

void PlaybackController::ListDblClick() { host_.Execute(PlayerCommand::Play); }

void PlaybackController::ListChange() {
  if (state_.ListMode) display_.total.maximum = std::uint64_t(host_.RowCount());
}

// ---------------------------------------------------------------- list play

// Selects the row list play is at and plays it; list play ends when that
// did not start a song (or only resumed the output).
void PlaybackController::ListPlayTurn() {
  listPlay_ = ListPlay::Turning;
  host_.SelectRow(state_.ListIndex);
  if (AnyChannelActive(state_)) StopChannels();
  lastPlay_ = PlayOutcome::None;
  host_.Execute(PlayerCommand::Play);
  // A dialog opened by Play (an error box) may have let the window close or
  // list play start again meanwhile.
  if (listPlay_ != ListPlay::Turning) return;
  display_.total.position = std::uint64_t(std::int64_t(state_.ListIndex) + 1);
  if (lastPlay_ != PlayOutcome::Started && lastPlay_ != PlayOutcome::Resumed) {
    EndListPlay();
    return;
  }
  listPlay_ = ListPlay::Waiting;
}

bool PlaybackController::ListPlayWaitOver() const {
  return closed_ || state_.SkipRequest || !(AnyChannelActive(state_) || state_.Paused);
}

void PlaybackController::Continue() {
  while (listPlay_ == ListPlay::Waiting && ListPlayWaitOver()) {
    if (closed_) {
      EndListPlay();
      return;
    }
    if (!state_.SkipRequest) ++state_.ListIndex;
    state_.SkipRequest = false;
    if (state_.ListIndex == host_.RowCount() || (state_.MusicHandle == 0 && state_.StreamHandle == 0)) {
      EndListPlay();
      return;
    }
    ListPlayTurn();
  }
}

void PlaybackController::EndListPlay() {
  state_.ListMode = false;
  state_.ListIndex = 0;
  listPlay_ = ListPlay::Off;
}

// ---------------------------------------------------------------- play timer

bool PlaybackController::PlayTimerNeeded() const { return !state_.Paused && AnyChannelActive(state_); }

void PlaybackController::PlayTimerTick() {
  if (state_.Paused) return;  // bars and meters keep their values
  const SND_HANDLE channel = CurrentChannel(state_);
  if (!AnyChannelActive(state_)) {
    display_.left = display_.right = 0;
    // A song that played to its end shows where it ended (a stream's bar
    // full), not where the tick before its end saw it.
    if (channel != 0 && SND_ChannelHasEnded(channel) != 0) ShowPosition(channel);
    return;
  }
  if (channel == 0) return;
  ShowPosition(channel);
  display_.left = SND_ChannelGetLevel(channel) & 0xFFFF;
  display_.right = SND_ChannelGetLevel(channel) >> 16;
}

void PlaybackController::ShowPosition(SND_HANDLE channel) {
  if (state_.PlayKind == 1) {
    // The order being heard, counted from 1: the bar runs from the first
    // order to the last once.
    const std::uint64_t order = (SND_ChannelGetPosition(channel) & 0xFFFF) + 1;
    display_.song.position = std::min(order, display_.song.maximum);
  } else {
    display_.song.position = SND_ChannelGetPosition(channel);
  }
  if (!state_.ListMode) display_.total.position = display_.song.position;
}

// ---------------------------------------------------------------- closing

void PlaybackController::FormCloseQuery() { host_.Execute(PlayerCommand::Stop); }

void PlaybackController::FormClose() {
  closed_ = true;
  EndListPlay();  // also a paused one, or one whose turn waits in a dialog
  if (state_.PlayFile != state_.SourceFile) ::unlink(state_.PlayFile.c_str());
  folder_.Remove();
}

void PlaybackController::ReleaseSound() {
  SND_StreamFree(state_.StreamHandle);
  SND_MusicFree(state_.MusicHandle);
  state_.StreamHandle = 0;
  state_.MusicHandle = 0;
}

}  // namespace playback
