/*
 * Lets the desktop drive and watch the player over MPRIS: it turns the window's state into the
 * properties, track ids and microsecond times that interface uses, and turns requests into the
 * window's own actions. Changes in the player, list, volume and action states arrive as signals
 * and go out as changed, after which a listener reads Current afresh. FollowSong remembers the
 * channel, row and picture of the song that plays, and CurrentTrack and Current rely on that
 * memory. Once the window has closed, commands leave the player alone and queries answer with
 * defaults.
 */
#include "MediaControls.h"

#include <QAction>
#include <QByteArray>
#include <QDBusObjectPath>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "ActionList.h"
#include "FileAddress.h"
#include "LocalFile.h"
#include "MainForm.h"
#include "PlayerControl.h"
#include "Sndlib.h"
#include "VolumeControl.h"

namespace app {

namespace {

// The audio layer's output format: 44100 frames a second, 16-bit stereo.
constexpr std::uint64_t FramesPerSecond = 44100;
// Two channels of two bytes each; it turns a stream's decoded byte length into frames.
constexpr std::uint64_t BytesPerFrame = 4;
constexpr std::uint64_t MicrosecondsPerSecond = 1'000'000;

// Whole seconds and the remaining frames are converted apart, so a large frame count is not
// multiplied by a million in one go, which could overflow. The result is rounded down: 66150
// frames give 1 second plus 22050 frames, 1500000 in all, and 1 frame gives 22.
std::int64_t FramesToMicroseconds(std::uint64_t frames) {
  return std::int64_t(frames / FramesPerSecond * MicrosecondsPerSecond +
                      frames % FramesPerSecond * MicrosecondsPerSecond / FramesPerSecond);
}

// The nearest frame; positions are never negative here.
std::uint64_t MicrosecondsToFrames(std::int64_t microseconds) {
  // A negative time counts as 0; cast unclamped, it would become a huge unsigned position.
  const auto us = std::uint64_t(std::max<std::int64_t>(0, microseconds));
  // Adding half a second's worth of microseconds before dividing rounds to the nearest frame,
  // which undoes the rounding down of FramesToMicroseconds: frame 1 goes out as 22 and comes back
  // as (970200 + 500000) / 1000000 = 1.
  return us / MicrosecondsPerSecond * FramesPerSecond +
         (us % MicrosecondsPerSecond * FramesPerSecond + MicrosecondsPerSecond / 2) / MicrosecondsPerSecond;
}

// The song's length: a stream's from its decoded bytes, a module's as the
// module library estimated it. 0 when unknown.
std::int64_t LengthMicroseconds(const PlaybackState& state, SND_HANDLE channel) {
  if (channel == state.StreamHandle) return FramesToMicroseconds(SND_StreamGetLength(channel) / BytesPerFrame);
  if (channel == state.MusicHandle) return std::int64_t(SND_MusicGetDuration(channel));
  return 0;
}

// The song's artists, album and track number where its tags name them.
void InsertTags(QVariantMap& metadata, const playback::SongTags& tags) {
  if (!tags.artists.empty()) {
    QStringList artists;
    for (const std::string& artist : tags.artists) artists << QString::fromStdString(artist);
    metadata.insert(QStringLiteral("xesam:artist"), artists);
  }
  if (!tags.album.empty()) metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(tags.album));
  if (tags.trackNumber > 0) metadata.insert(QStringLiteral("xesam:trackNumber"), tags.trackNumber);
}

}  // namespace

MediaControls::MediaControls(TMainForm& window, QObject* parent)
    : QObject(parent), window_(window), art_(CoverArt::DefaultCacheFolder()) {
  // FollowSong runs before changed goes out, so whoever reads Current in answer already gets the
  // new song's row and picture state.
  connect(&window_.Player(), &PlayerControl::playbackChanged, this, [this] {
    FollowSong();
    emit changed();
  });
  connect(&art_, &CoverArt::found, this, &MediaControls::PictureFound);
  // The row that plays may be deleted: the track id changes.
  QAbstractItemModel* model = &window_.List().Model();
  connect(model, &QAbstractItemModel::rowsRemoved, this, &MediaControls::changed);
  connect(model, &QAbstractItemModel::modelReset, this, &MediaControls::changed);
  connect(&window_.Volume(), &VolumeControl::levelChanged, this, &MediaControls::changed);
  connect(&window_.Player(), &PlayerControl::playModeChanged, this, &MediaControls::changed);
  connect(&window_.Player(), &PlayerControl::sought, this, [this](std::uint64_t frame) {
    emit changed();
    emit seeked(FramesToMicroseconds(frame));
  });
  // The update rules run when what they read changes; their outcome is what
  // CanPlay, CanPause, CanGoNext and CanGoPrevious report.
  for (ActionId id : {ActionId::Play, ActionId::PlayList, ActionId::Pause, ActionId::Next, ActionId::Prev})
    connect(window_.Actions().Action(id), &QAction::changed, this, &MediaControls::changed);
}

QString MediaControls::TrackPath(playlist::RowId id) { return QStringLiteral("/org/korvalen/Player/Track/%1").arg(id); }

// Gives 0, which stands for no row, for a path that TrackPath would not have written. Rebuilding
// the path catches numbers that parse but are spelt differently: "007" parses as 7, whose path
// ends in "7", so it is refused.
playlist::RowId MediaControls::RowOfTrack(const QString& path) {
  static const QString prefix = QStringLiteral("/org/korvalen/Player/Track/");
  if (!path.startsWith(prefix)) return 0;
  bool number = false;
  const playlist::RowId id = path.mid(prefix.size()).toULongLong(&number);
  return number && TrackPath(id) == path ? id : 0;
}

playlist::PlayListModel& MediaControls::ListModel() { return window_.List().Model(); }

// The row id is remembered from the song's start, so it is looked up in the list on each call; the
// row may have been deleted or filtered out since.
QString MediaControls::CurrentTrack() const {
  if (Closed() || window_.Player().CurrentStatus() == PlayerControl::Status::Stopped) return NoTrack;
  // A row the filter hides is in no track list the desktop sees.
  return playingRow_ != 0 && window_.List().List().IndexOf(playingRow_) >= 0 ? TrackPath(playingRow_) : NoTrack;
}

// playbackChanged may come several times during one song, so a new song is recognised by its
// channel differing from the one last seen.
void MediaControls::FollowSong() {
  if (Closed()) return;
  const PlayerControl& player = window_.Player();
  const SND_HANDLE channel = player.Controller().PlayingChannel();
  if (channel == followed_) return;
  followed_ = channel;
  // The 0 has been stored by now, so a song that starts after silence counts as new even if it
  // gets the same handle as the one before.
  if (channel == 0) return;
  playingRow_ = player.RowPlaying();
  const std::string& song = player.State().SourceFile;
  // A song played again from the same file keeps its picture and is not looked up a second time.
  // For another file the old address is cleared before the search, so it cannot stay on if nothing
  // is found.
  if (song != artSong_) {
    artSong_ = song;
    artAddress_.clear();
    art_.Find(song);
  }
  emit songStarted();
}

void MediaControls::PictureFound(const QByteArray& songPath, const QString& address) {
  // The answer may come after the player has moved on; a picture for any song but the one last
  // asked for is dropped.
  if (songPath.toStdString() != artSong_ || address.isEmpty()) return;
  artAddress_ = address;
  emit changed();
  emit pictureFound();
}

// An id whose row is gone or hidden has no index in the list, and the request is ignored.
void MediaControls::GoTo(playlist::RowId id) {
  if (Closed()) return;
  if (const int row = window_.List().List().IndexOf(id); row >= 0) PlayRow(row);
}

bool MediaControls::Closed() const { return window_.IsClosed(); }

// Builds a full snapshot on each call. Metadata is filled in only while a song is playing or
// paused on an open channel; the abilities, volume and play mode are reported when stopped too.
MediaControls::Properties MediaControls::Current() const {
  Properties now;
  if (Closed()) return now;
  PlayerControl& player = window_.Player();
  switch (player.CurrentStatus()) {
    case PlayerControl::Status::Playing: now.playbackStatus = QStringLiteral("Playing"); break;
    case PlayerControl::Status::Paused: now.playbackStatus = QStringLiteral("Paused"); break;
    case PlayerControl::Status::Stopped: break;
  }

  const PlaybackState& state = player.State();
  const SND_HANDLE channel = CurrentChannel(state);
  if (player.CurrentStatus() != PlayerControl::Status::Stopped && channel != 0) {
    now.metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(CurrentTrack())));
    const std::string& name = player.Controller().Display().songName;
    now.metadata.insert(QStringLiteral("xesam:title"), QFile::decodeName(QByteArray::fromStdString(name)));
    now.metadata.insert(QStringLiteral("xesam:url"), FileAddress(state.SourceFile));
    InsertTags(now.metadata, state.Tags);
    if (const std::int64_t length = LengthMicroseconds(state, channel); length > 0)
      now.metadata.insert(QStringLiteral("mpris:length"), qlonglong(length));
    // The player may already be on another file while FollowSong has not run for it yet; the
    // comparison keeps the earlier song's picture out of the new song's metadata.
    if (!artAddress_.isEmpty() && artSong_ == state.SourceFile)
      now.metadata.insert(QStringLiteral("mpris:artUrl"), artAddress_);
  }

  // The rules are asked again, so the answer does not wait for their next run.
  ActionList& actions = window_.Actions();
  // Able to play means that either the selected row or the whole list can be played, matching the
  // two actions Play chooses between.
  now.canPlay = actions.Update(ActionId::Play) || actions.Update(ActionId::PlayList);
  now.canPause = actions.Update(ActionId::Pause);
  now.canGoNext = actions.Update(ActionId::Next);
  now.canGoPrevious = actions.Update(ActionId::Prev);
  now.canSeek = player.Controller().CanSeek();
  now.volume = window_.Volume().Level();
  now.loopStatus = LoopStatusOf(player.PlayMode().repeat);
  now.shuffle = player.PlayMode().shuffle;
  return now;
}

std::int64_t MediaControls::PositionMicroseconds() const {
  if (Closed()) return 0;
  const PlayerControl& player = window_.Player();
  if (player.CurrentStatus() == PlayerControl::Status::Stopped) return 0;
  return FramesToMicroseconds(SND_ChannelGetFramesHeard(CurrentChannel(player.State())));
}

// ---------------------------------------------------------------- commands

void MediaControls::Play() {
  if (Closed()) return;
  PlayerControl& player = window_.Player();
  ActionList& actions = window_.Actions();
  switch (player.CurrentStatus()) {
    case PlayerControl::Status::Playing: return;
    case PlayerControl::Status::Paused: actions.Execute(ActionId::Play); return;  // resumes
    case PlayerControl::Status::Stopped: break;
  }
  // With no row selected, a media key plays the whole list.
  actions.Execute(window_.List().SelectedIndex() >= 0 ? ActionId::Play : ActionId::PlayList);
}

void MediaControls::Pause() {
  // Nothing happens unless a song is playing, so a repeated request leaves a paused song paused.
  if (Closed() || window_.Player().CurrentStatus() != PlayerControl::Status::Playing) return;
  window_.Actions().Execute(ActionId::Pause);
}

void MediaControls::PlayPause() {
  if (Closed()) return;
  // Paused and stopped both go to Play, which tells resuming from starting anew.
  if (window_.Player().CurrentStatus() == PlayerControl::Status::Playing)
    Pause();
  else
    Play();
}

void MediaControls::Stop() {
  if (!Closed()) window_.Actions().Execute(ActionId::Stop);
}

void MediaControls::Next() {
  if (!Closed()) window_.Actions().Execute(ActionId::Next);
}

void MediaControls::Previous() {
  if (!Closed()) window_.Actions().Execute(ActionId::Prev);
}

// Moves relative to the present position. A sum below zero ends at frame 0: at 5000000, an offset
// of -8000000 gives -3000000, which MicrosecondsToFrames clamps. A target beyond the end is handed
// to SeekTo as it is, unlike in SetPosition.
void MediaControls::Seek(std::int64_t offset) {
  if (Closed() || !window_.Player().Controller().CanSeek()) return;
  // Any program on the bus may send any offset: the sum saturates rather
  // than wrapping round to the start.
  std::int64_t position = 0;
  if (__builtin_add_overflow(PositionMicroseconds(), offset, &position))
    position = offset > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
  window_.Player().SeekTo(MicrosecondsToFrames(position));
}

void MediaControls::SetPosition(const QString& track, std::int64_t position) {
  if (Closed() || position < 0) return;
  PlayerControl& player = window_.Player();
  // The caller names the track it means, so a request that arrives after the song has changed does
  // not move the new song.
  if (!player.Controller().CanSeek() || track != CurrentTrack()) return;
  const std::uint64_t frame = MicrosecondsToFrames(position);
  // A position past the end is ignored rather than clamped; one exactly at the length is accepted.
  if (frame > player.Controller().LengthFrames()) return;
  player.SeekTo(frame);
}

void MediaControls::SetVolume(double level) {
  if (!Closed()) window_.Volume().SetLevel(std::clamp(level, 0.0, 1.0));
}

namespace {

struct LoopRow {
  playback::Repeat repeat;
  const char* status;
};
// Read in both directions, by LoopStatusOf and RepeatOfLoopStatus, so a repeat mode added here is
// known to both.
constexpr LoopRow Loops[] = {
    {playback::Repeat::None, "None"}, {playback::Repeat::Song, "Track"}, {playback::Repeat::List, "Playlist"}};

}  // namespace

QString MediaControls::LoopStatusOf(playback::Repeat repeat) {
  for (const LoopRow& row : Loops)
    if (row.repeat == repeat) return QString::fromLatin1(row.status);
  return QStringLiteral("None");
}

// The match is exact, case included; an unknown word gives no value, leaving the caller to refuse
// it.
std::optional<playback::Repeat> MediaControls::RepeatOfLoopStatus(const QString& status) {
  for (const LoopRow& row : Loops)
    if (status == QLatin1String(row.status)) return row.repeat;
  return std::nullopt;
}

void MediaControls::SetRepeat(playback::Repeat repeat) {
  if (Closed()) return;
  // The mode is set as a whole, so a copy of the present one is changed and handed back; shuffle
  // keeps its value.
  playback::PlayMode mode = window_.Player().PlayMode();
  mode.repeat = repeat;
  window_.Player().SetPlayMode(mode);
}

void MediaControls::SetShuffle(bool shuffle) {
  if (Closed()) return;
  playback::PlayMode mode = window_.Player().PlayMode();
  mode.shuffle = shuffle;
  window_.Player().SetPlayMode(mode);
}

namespace {

// The file a file:// address names, by the rule names from outside follow:
// its path's own bytes (a "%E9" stays the byte E9), nothing for a NUL.
std::optional<std::string> FileOfAddress(const QString& uri) {
  // A plain path or another scheme stops here and never reaches LocalFile; "FILE:" passes, as case
  // does not count.
  if (!uri.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) return std::nullopt;
  return LocalFile(uri.toStdString());
}

}  // namespace

bool MediaControls::IsFileAddress(const QString& uri) { return FileOfAddress(uri).has_value(); }

// The result tells only whether the address names a file, not whether it was added or played: it
// is true after closing, and also when the list did not grow.
bool MediaControls::OpenUri(const QString& uri) {
  const std::optional<std::string> file = FileOfAddress(uri);
  if (!file) return false;
  if (Closed()) return true;
  const std::string& path = *file;
  // The count before adding serves as the index of the first new row: with 12 rows, numbered 0 to
  // 11, the added file is played as row 12. If the count has not grown, whatever is playing goes
  // on undisturbed.
  const int before = window_.List().Count();
  window_.Actions().Guarded([&] { window_.Commands().AddFiles(std::vector<std::string>{path}); });
  if (window_.List().Count() > before) PlayRow(before);
  return true;
}

// Plays `row` now, whatever played or was paused before: Stop lets a held
// output go.
void MediaControls::PlayRow(int row) {
  ActionList& actions = window_.Actions();
  // Must come before Play, which on a paused song would resume it instead of starting the selected
  // row.
  if (window_.Player().CurrentStatus() != PlayerControl::Status::Stopped) actions.Execute(ActionId::Stop);
  // Play takes no row of its own, so the selection has to be moved first.
  window_.List().SelectRow(row, playlist::PlayListView::Scroll::IntoView);
  actions.Execute(ActionId::Play);
}

void MediaControls::Raise() {
  if (!Closed()) window_.BringToFront();
}

void MediaControls::Quit() {
  // Only passes the wish on; closing is up to whoever is connected to the signal.
  if (!Closed()) emit quitRequested();
}

}  // namespace app
