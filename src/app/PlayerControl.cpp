#include "PlayerControl.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

#include "ActionList.h"
#include "PlayListCommands.h"
#include "PlayListView.h"
#include "PlayTime.h"

namespace app {

namespace {

using playback::PlayerCommand;

ActionId ActionOf(PlayerCommand command) {
  switch (command) {
    case PlayerCommand::Play: return ActionId::Play;
    case PlayerCommand::ClearList: return ActionId::ClearList;
    case PlayerCommand::PlayFromHere: return ActionId::PlayFromHere;
  }
  return ActionId::Play;
}

// A bar's range and position in the int range of the widget: a range beyond
// it (a stream of several hours, in bytes) is scaled down; an empty range
// shows an empty bar (Qt would animate a "busy" bar for 0..0).
void DrawBar(QProgressBar& bar, const playback::Bar& value) {
  std::uint64_t maximum = value.maximum;
  std::uint64_t position = std::min(value.position, value.maximum);
  while (maximum > std::uint64_t(INT_MAX)) {
    maximum >>= 1;
    position >>= 1;
  }
  bar.setRange(0, maximum == 0 ? 1 : int(maximum));
  bar.setValue(int(position));
}

std::int64_t FramesToMs(std::uint64_t frames) { return std::int64_t(frames * 1000 / 44100); }

void DrawMeter(QProgressBar& meter, std::uint32_t level) {
  meter.setValue(int(std::min<std::uint32_t>(level, std::uint32_t(meter.maximum()))));
}

}  // namespace

PlayerControl::PlayerControl(ActionList& actions, playlist::PlayListView& list, playlist::PlayListCommands& commands,
                             FileChooser chooseFiles, Widgets widgets, QObject* parent)
    : QObject(parent),
      actions_(actions),
      list_(list),
      commands_(commands),
      chooseFiles_(std::move(chooseFiles)),
      widgets_(widgets),
      controller_(*this) {
  playTimer_ = new QTimer(this);
  playTimer_->setObjectName(QStringLiteral("Play_Timer"));
  playTimer_->setInterval(PlayTimerInterval);
  connect(playTimer_, &QTimer::timeout, this, &PlayerControl::Tick);
  volumeNoticeTimer_ = new QTimer(this);
  volumeNoticeTimer_->setSingleShot(true);
  volumeNoticeTimer_->setInterval(VolumeNoticeMs);
  connect(volumeNoticeTimer_, &QTimer::timeout, this, [this] {
    volumeText_.clear();
    DrawName();
  });
  for (QProgressBar* bar : {widgets_.total, widgets_.song}) bar->setTextVisible(true);

  using Controller = playback::PlaybackController;
  const auto bind = [this](ActionId id, void (Controller::*execute)(), bool (Controller::*update)() const) {
    actions_.SetCommand(id, [this, execute] {
      (controller_.*execute)();
      Sync();
    });
    if (update) actions_.SetUpdateRule(id, [this, update] { return (controller_.*update)(); });
  };
  bind(ActionId::Play, &Controller::A_PlayExecute, &Controller::A_PlayUpdate);
  bind(ActionId::Pause, &Controller::A_PauseExecute, &Controller::A_PauseUpdate);
  bind(ActionId::Stop, &Controller::A_StopExecute, &Controller::A_StopUpdate);
  bind(ActionId::Prev, &Controller::A_prevExecute, &Controller::A_prevUpdate);
  bind(ActionId::Next, &Controller::A_nextExecute, &Controller::A_nextUpdate);
  bind(ActionId::PlayList, &Controller::A_PlayListExecute, &Controller::A_PlayListUpdate);
  bind(ActionId::OpenPlay, &Controller::A_OpenPlayExecute, nullptr);
  bind(ActionId::PlayFromHere, &Controller::A_PlayFromHereExecute, &Controller::A_PlayFromHereUpdate);

  const auto listChanged = [this] {
    actions_.Guarded([this] { controller_.ListChange(); });
    Sync();
    actions_.UpdateAll();
  };
  connect(list_.selectionModel(), &QItemSelectionModel::selectionChanged, this, listChanged);
  QAbstractItemModel* model = list_.model();
  connect(model, &QAbstractItemModel::rowsInserted, this, listChanged);
  connect(model, &QAbstractItemModel::rowsRemoved, this, listChanged);
  connect(model, &QAbstractItemModel::rowsMoved, this, listChanged);
  // A row's cells (what its file told, its mark) change no row's file.
  connect(model, &QAbstractItemModel::layoutChanged, this, listChanged);
  connect(model, &QAbstractItemModel::modelReset, this, listChanged);
  connect(&list_, &QAbstractItemView::doubleClicked, this, [this] { controller_.ListDblClick(); });
  list_.installEventFilter(this);

  widgets_.song->installEventFilter(this);
  widgets_.song->setCursor(Qt::PointingHandCursor);
  widgets_.song->window()->installEventFilter(this);

  SND_SetEndCallback(&PlayerControl::SongEnded, this);
  SND_SetOutputLostCallback(&PlayerControl::OutputLost, this);
  SND_SetWaitProc(&PlayerControl::WhileReading, this);
  Sync();
}

PlayerControl::~PlayerControl() {
  SND_SetEndCallback(nullptr, nullptr);
  SND_SetOutputLostCallback(nullptr, nullptr);
  SND_SetWaitProc(nullptr, nullptr);
}

// A module is read on the layer's own thread; the window answers meanwhile
// (the desktop's calls, the play timer, the end of a song), but takes no
// input: no command of the user's starts in the middle of opening a song.
// The player keeps what comes in for after the song has opened.
void PlayerControl::WhileReading(void*) { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void PlayerControl::SongEnded(SND_HANDLE channel, void* user) {
  // The layer's decoder thread: only hand the news to the GUI thread. A
  // queued call to an object that is gone is dropped.
  auto* self = static_cast<PlayerControl*>(user);
  QMetaObject::invokeMethod(self, [self, channel] { self->TellSongEnded(channel); }, Qt::QueuedConnection);
}

void PlayerControl::OutputLost(void* user) {
  // A thread of the layer's, or an SND_ call of the GUI thread's own: the
  // news waits for the GUI thread's next turn either way.
  auto* self = static_cast<PlayerControl*>(user);
  QMetaObject::invokeMethod(self, [self] { self->TellOutputLost(); }, Qt::QueuedConnection);
}

void PlayerControl::TellOutputLost() {
  actions_.Guarded([this] { controller_.OutputLost(); });
  Sync();
}

// The next song of list play may raise an error (a broken package), shown
// as a command's error is.
void PlayerControl::TellSongEnded(SND_HANDLE channel) {
  actions_.Guarded([this, channel] { controller_.SongEnded(channel); });
  Sync();
}

void PlayerControl::Tick() {
  controller_.PlayTimerTick();
  Sync();
}

bool PlayerControl::PlayTimerActive() const { return playTimer_->isActive(); }

void PlayerControl::SeekTo(std::uint64_t frame) {
  if (controller_.CanSeek()) Seek([this, frame] { controller_.SeekTo(frame); });
}

void PlayerControl::Seek(const std::function<void()>& seek) {
  actions_.Guarded(seek);
  Sync();
  emit sought(controller_.SoughtFrame());
}

bool PlayerControl::RestoreHeld(int row, std::uint64_t frame, bool listPlay) {
  bool held = false;
  try {
    held = controller_.RestoreHeld(row, frame, listPlay);
  } catch (const std::exception&) {
    held = false;
  }
  Sync();
  return held;
}

void PlayerControl::SeekBy(int seconds) {
  const auto now = std::int64_t(controller_.PositionFrames());
  SeekTo(std::uint64_t(std::max<std::int64_t>(0, now + std::int64_t(seconds) * 44100)));
}

// The song bar: pressed, the bar follows the mouse; let go, the song goes
// there. A song that ends meanwhile ends the drag.
bool PlayerControl::eventFilter(QObject* watched, QEvent* event) {
  if (batchingPaint_ && event->type() == QEvent::UpdateRequest && watched == widgets_.song->window()) {
    paintWaiting_ = true;
    return true;
  }
  const QEvent::Type type = event->type();
  // Enter on a row plays the list from there.
  if (watched == &list_ && type == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    if (!key->isAutoRepeat()) controller_.ListDblClick();
    return true;
  }
  if (watched != widgets_.song) return false;
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (type == QEvent::MouseButtonPress ? mouse->button() != Qt::LeftButton : !dragging_) return false;
  QProgressBar& bar = *widgets_.song;
  if (!controller_.CanSeek()) {
    dragging_ = false;
    DrawBar(bar, controller_.Display().song);
    return true;
  }
  const double fraction = std::clamp(mouse->position().x() / std::max(1, bar.width()), 0.0, 1.0);
  if (type == QEvent::MouseButtonRelease) {
    dragging_ = false;
    Seek([this, fraction] { controller_.SeekToFraction(fraction); });
    DrawBar(bar, controller_.Display().song);
    return true;
  }
  dragging_ = true;
  const std::uint64_t maximum = controller_.Display().song.maximum;
  DrawBar(bar, {maximum, std::uint64_t(std::llround(fraction * double(maximum)))});
  return true;
}

PlayerControl::Snapshot PlayerControl::Take() const {
  const PlaybackState& state = controller_.State();
  return {CurrentStatus(), controller_.ListPlayRunning(), CurrentChannel(state), state.SongName, state.SourceFile};
}

void PlayerControl::SetWindowShown(bool shown) {
  if (shown == windowShown_) return;
  windowShown_ = shown;
  if (shown) controller_.PlayTimerTick();
  Sync();
}

void PlayerControl::Sync() {
  if (!controller_.PlayTimerNeeded()) {
    // Nothing to follow: paused (the meters keep their values) or nothing
    // active (a last tick puts them to 0). No tick comes until a song plays.
    playTimer_->stop();
    controller_.PlayTimerTick();
  } else if (windowShown_) {
    if (!playTimer_->isActive()) playTimer_->start();
  } else {
    // Nobody looks: the display waits for the window to come back.
    playTimer_->stop();
  }

  // A progress bar whose value changes repaints at once, and each repaint
  // paints the window and sends it to the display: the window's paints wait
  // until everything is drawn, and then run as one.
  batchingPaint_ = true;
  Draw();
  batchingPaint_ = false;
  if (paintWaiting_) {
    paintWaiting_ = false;
    QCoreApplication::postEvent(widgets_.song->window(), new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
  }

  const Snapshot now = Take();
  if (now != last_) {
    // A song started: its row, found now, is the row whatever moves or
    // filters come after.
    if (now.channel != last_.channel) playingRow_ = now.channel != 0 ? RowStarted() : 0;
    last_ = now;
    actions_.UpdateAll();
    emit playbackChanged();
  }
  // Set, or used up by a song's end.
  if (controller_.StopAfterCurrent() != stopAfterShown_) {
    stopAfterShown_ = controller_.StopAfterCurrent();
    emit playModeChanged();
  }
}

void PlayerControl::Draw() {
  const playback::PlayerDisplay& display = controller_.Display();
  // (A volume notice draws the name itself, when it comes and goes.)
  if (!drawn_ || display.songName != shown_.songName || display.notice != shown_.notice) DrawName();
  if (!drawn_ || display.total != shown_.total) DrawBar(*widgets_.total, display.total);
  if (!dragging_ && (!drawn_ || display.song != shown_.song)) DrawBar(*widgets_.song, display.song);
  // (A text that stays the same is no change to the bar.)
  widgets_.song->setFormat(SongTime());
  widgets_.total->setFormat(ListPlace());
  if (!drawn_ || display.left != shown_.left) DrawMeter(*widgets_.left, display.left);
  if (!drawn_ || display.right != shown_.right) DrawMeter(*widgets_.right, display.right);
  shown_ = display;
  drawn_ = true;
}

void PlayerControl::DrawName() {
  const playback::PlayerDisplay& display = controller_.Display();
  QString text = volumeText_;
  if (text.isEmpty()) {
    text = QFile::decodeName(QByteArray::fromStdString(display.songName));
    if (!display.notice.empty()) text = QString::fromStdString(display.notice) + QStringLiteral(" – ") + text;
  }
  if (widgets_.songName->text() != text) widgets_.songName->setText(text);
}

QString PlayerControl::SongTime() const {
  if (CurrentStatus() == Status::Stopped) return {};
  const std::uint64_t length = controller_.LengthFrames();
  return QString::fromStdString(
      playback::SongTimeText(FramesToMs(controller_.PositionFrames()), length > 0 ? FramesToMs(length) : -1));
}

QString PlayerControl::ListPlace() const {
  if (CurrentStatus() == Status::Stopped || !controller_.ListPlayRunning()) return {};
  const playback::Bar& total = controller_.Display().total;
  return QString::fromStdString(
      playback::ListPlaceText(std::int64_t(total.position), std::int64_t(total.maximum), listLengthMs_));
}

void PlayerControl::SetListLength(std::int64_t ms) {
  listLengthMs_ = ms < 0 ? -1 : ms;
  widgets_.total->setFormat(ListPlace());
}

void PlayerControl::ShowVolume(double level) {
  volumeText_ = QStringLiteral("Volume %1 %").arg(std::lround(level * 100));
  volumeNoticeTimer_->start();
  DrawName();
}

QString PlayerControl::SongHint() const {
  if (CurrentStatus() == Status::Stopped) return {};
  return QFile::decodeName(QByteArray::fromStdString(controller_.State().SongName)) + u'\n' + SongTime();
}

// ---------------------------------------------------------------- the window

// The row of the song that started: the one list play is at, or the
// selected one, when it names the file that plays; else the first row that
// does.
playlist::RowId PlayerControl::RowPlaying() const {
  return playingRow_ != 0 && list_.List().Find(playingRow_) ? playingRow_ : 0;
}

playlist::RowId PlayerControl::RowStarted() const {
  const PlaybackState& state = State();
  const playlist::PlayListView& list = list_;
  const auto plays = [&](int row) {
    return row >= 0 && row < list.Count() && playlist::FullPath(list.Row(row)) == state.SourceFile;
  };
  if (const int row = state.ListMode ? state.ListIndex : list.SelectedIndex(); plays(row)) return list.IdAt(row);
  for (int row = 0; row < list.Count(); ++row)
    if (plays(row)) return list.IdAt(row);
  return 0;
}

int PlayerControl::RowCount() const { return list_.Count(); }

int PlayerControl::SelectedRow() const { return list_.SelectedIndex(); }

std::string PlayerControl::RowPath(int row) const { return playlist::FullPath(list_.Row(row)); }

std::uint64_t PlayerControl::RowKey(int row) const { return list_.IdAt(row); }

int PlayerControl::RowOfKey(std::uint64_t key) const { return list_.List().IndexOf(playlist::RowId(key)); }

void PlayerControl::SetPlayMode(const playback::PlayMode& mode) {
  if (mode == controller_.CurrentPlayMode()) return;
  actions_.Guarded([&] { controller_.SetPlayMode(mode); });
  Sync();
  actions_.UpdateAll();
  emit playModeChanged();
}

void PlayerControl::SetStopAfterCurrent(bool stop) {
  if (stop == controller_.StopAfterCurrent()) return;
  actions_.Guarded([&] { controller_.SetStopAfterCurrent(stop); });
  Sync();  // tells playModeChanged
}

void PlayerControl::SelectRow(int row) {
  list_.SelectRow(row >= 0 && row < list_.Count() ? row : -1);
}

void PlayerControl::ShowSelectedRow() { list_.SelectRow(list_.SelectedIndex(), playlist::PlayListView::Scroll::IntoView); }

bool PlayerControl::Execute(PlayerCommand command) { return actions_.Execute(ActionOf(command)); }

std::vector<std::string> PlayerControl::ChooseFilesToPlay() { return chooseFiles_(); }

void PlayerControl::AddFiles(const std::vector<std::string>& names) { commands_.AddFiles(names); }

// The same mark again changes nothing: list play marks the rows it passes
// over each time it looks ahead.
void PlayerControl::MarkUnplayable(int row, const std::string& reason) { list_.SetRowMark(row, reason); }

void PlayerControl::ClearMark(int row) { list_.SetRowMark(row, std::string()); }

// ---------------------------------------------------------------- closing

void PlayerControl::FormCloseQuery() {
  actions_.Guarded([this] { controller_.FormCloseQuery(); });
  Sync();
}

void PlayerControl::FormClose() {
  volumeNoticeTimer_->stop();
  volumeText_.clear();
  controller_.FormClose();
  Sync();
}

void PlayerControl::ReleaseSound() {
  SND_SetEndCallback(nullptr, nullptr);
  SND_SetOutputLostCallback(nullptr, nullptr);
  SND_SetWaitProc(nullptr, nullptr);
  controller_.ReleaseSound();
  Sync();
}

}  // namespace app
