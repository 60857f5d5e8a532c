/*
 * Turns signals from the list model, the selection and the player into flags and one delayed
 * write. ListChanged, PlaceChanged and PlaybackChanged all end in Schedule, which arms a
 * single-shot timer; WriteNow then compares the present state with what was put last and hands the
 * difference to the writer. Restore runs the other way and sets quiet_ so that its own changes
 * schedule nothing. It has to run before WriteNow will write, and after Close nothing is scheduled
 * or written.
 */
#include "SessionKeeper.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QTimer>

#include "FormStorage.h"
#include "ListBuilder.h"
#include "PlayListItem.h"
#include "PlayListView.h"
#include "PlayerControl.h"
#include "SessionRows.h"
#include "SessionStore.h"
#include "SessionWriter.h"

namespace app {

namespace {

const QString RememberKey = QStringLiteral("RememberSession");

// The position of row `id` among all rows (hidden ones too); -1 for none.
int AllRowsIndex(const playlist::PlayList& list, playlist::RowId id) {
  // The subtraction relies on Find returning a pointer into the same contiguous storage that
  // AllRows exposes. Id 0 counts as no row.
  const playlist::ListEntry* entry = id != 0 ? list.Find(id) : nullptr;
  return entry ? int(entry - list.AllRows().data()) : -1;
}

}  // namespace

SessionKeeper::SessionKeeper(playlist::PlayListView& list, PlayerControl& player, const FormStorage& storage,
                             std::string folder, QObject* parent)
    : QObject(parent), list_(list), player_(player), storage_(storage) {
  writer_ = std::make_unique<session::SessionWriter>(session::SessionStore(std::move(folder)));
  remember_ = new QAction(QStringLiteral("Remember the session"), this);
  remember_->setObjectName(QStringLiteral("A_RememberSession"));
  remember_->setCheckable(true);
  // Set before toggled is connected: SetRemembering would otherwise store the value just read and
  // use timers that do not exist yet.
  remember_->setChecked(storage_.ReadBool(RememberKey, true));
  connect(remember_, &QAction::toggled, this, &SessionKeeper::SetRemembering);

  writeTimer_ = new QTimer(this);
  writeTimer_->setObjectName(QStringLiteral("SessionWriteTimer"));
  writeTimer_->setSingleShot(true);
  connect(writeTimer_, &QTimer::timeout, this, &SessionKeeper::WriteNow);
  positionTimer_ = new QTimer(this);
  positionTimer_->setObjectName(QStringLiteral("SessionPositionTimer"));
  positionTimer_->setInterval(PositionMs);
  // A tick goes through PlaceChanged rather than straight to WriteNow, so it shares the rate limit
  // and the check for an unchanged place.
  connect(positionTimer_, &QTimer::timeout, this, &SessionKeeper::PlaceChanged);

  playlist::PlayListModel& model = list_.Model();
  connect(&model, &QAbstractItemModel::rowsInserted, this, &SessionKeeper::ListChanged);
  connect(&model, &QAbstractItemModel::rowsRemoved, this, &SessionKeeper::ListChanged);
  connect(&model, &QAbstractItemModel::rowsMoved, this, &SessionKeeper::ListChanged);
  connect(&model, &QAbstractItemModel::layoutChanged, this, &SessionKeeper::ListChanged);
  connect(&model, &QAbstractItemModel::modelReset, this, &SessionKeeper::ListChanged);
  connect(&model, &playlist::PlayListModel::rowsAppended, this, &SessionKeeper::ListChanged);
  // What a row shows of its file is kept with it; a row's mark is not.
  connect(&model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // An empty role list means that any role may have changed, so it counts as a change of
            // the facts too.
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) factsStale_ = true;
          });
  connect(list_.selectionModel(), &QItemSelectionModel::selectionChanged, this, &SessionKeeper::PlaceChanged);
  connect(&player_, &PlayerControl::playbackChanged, this, &SessionKeeper::PlaybackChanged);
  connect(&player_, &PlayerControl::sought, this, &SessionKeeper::PlaceChanged);
}

// Defined here because the unique_ptr needs the complete SessionWriter, which the header only
// declares.
SessionKeeper::~SessionKeeper() = default;

bool SessionKeeper::Remembering() const { return remember_->isChecked(); }

std::uint64_t SessionKeeper::Writes() const { return writer_->Writes(); }

void SessionKeeper::Flush() { writer_->Flush(); }

void SessionKeeper::Restore() {
  // Set even when remembering is off, so that switching it on later can write the list as it then
  // stands.
  restored_ = true;
  if (!Remembering()) {
    writer_->Forget();
    return;
  }
  const session::SessionState state = writer_->Read();
  quiet_ = true;
  std::vector<playlist::PlayListItem> items;
  items.reserve(state.rows.size());
  for (const session::SessionRow& row : state.rows) items.push_back(playlist::RowFor(row.path));
  const std::vector<playlist::RowId> ids = list_.AppendRows(std::move(items));
  // What was known of a song shows until its file is read again.
  for (std::size_t i = 0; i < ids.size() && i < state.rows.size(); ++i)
    if (state.rows[i].hint != playlist::SongFacts())
      list_.Model().SetFacts(ids[i], playlist::FactsState::Unread, state.rows[i].hint);
  // The saved song is held only if its row still exists and has the same path; otherwise a
  // position would be applied to another file.
  const int count = list_.Count();
  if (const auto& song = state.place.song;
      song && song->row < count && playlist::FullPath(list_.Row(song->row)) == song->path)
    player_.RestoreHeld(song->row, song->frame, song->listPlay);
  if (state.place.selected >= 0 && state.place.selected < count)
    list_.SelectRow(state.place.selected, playlist::PlayListView::Scroll::IntoView);
  quiet_ = false;
  // The files hold these rows already.
  rowsDue_ = factsStale_ = false;
  // With the restored place as the baseline, a WriteNow that finds nothing changed puts nothing.
  written_ = state.place;
}

void SessionKeeper::Close() {
  if (closed_) return;
  writeTimer_->stop();
  positionTimer_->stop();
  if (Remembering()) {
    // Must come before closed_ is set, since WriteNow returns at once when it is.
    WriteNow();
    writer_->Flush();
  }
  closed_ = true;
}

void SessionKeeper::ListChanged() {
  if (quiet_ || closed_) return;
  rowsDue_ = true;
  Schedule();
}

void SessionKeeper::PlaceChanged() {
  if (quiet_ || closed_) return;
  Schedule();
}

void SessionKeeper::PlaybackChanged() {
  // quiet_ is left to PlaceChanged, so the position timer follows the player even during Restore.
  if (closed_) return;
  // The position alone is written while a song is heard; a pause, a stop
  // or another song is a change of its own.
  if (player_.CurrentStatus() == PlayerControl::Status::Playing && Remembering()) {
    // Starting an active timer again would restart its interval, and frequent signals could then
    // put off the tick for good.
    if (!positionTimer_->isActive()) positionTimer_->start();
  } else {
    positionTimer_->stop();
  }
  PlaceChanged();
}

void SessionKeeper::SetRemembering(bool on) {
  storage_.WriteBool(RememberKey, on);
  if (closed_) return;
  if (!on) {
    writeTimer_->stop();
    positionTimer_->stop();
    writer_->Forget();
    return;
  }
  // Forget dropped the stored rows when remembering went off, so the next write must carry all of
  // them, not just the place.
  rowsDue_ = true;
  PlaybackChanged();
}

void SessionKeeper::Schedule() {
  // A running timer is left alone, so a steady stream of changes cannot keep pushing the write
  // back.
  if (!Remembering() || writeTimer_->isActive()) return;
  // 300 ms after the last write the timer gets 700 ms; after 5000 ms, or before any write, it gets
  // 0 and fires on the next turn of the event loop.
  const qint64 since = sinceWrite_.isValid() ? sinceWrite_.elapsed() : ChangeMs;
  writeTimer_->start(int(std::max<qint64>(0, ChangeMs - since)));
}

void SessionKeeper::WriteNow() {
  // A window closed before its start (or that never showed) leaves the
  // last session as it was.
  if (closed_ || !restored_ || !Remembering()) return;
  const bool rows = rowsDue_ || factsStale_;
  const session::SessionPlace place = Place();
  if (!rows && place == written_) return;
  // A null row list means that only the place is put, which spares copying the whole list for a
  // mere change of position.
  writer_->Put(rows ? session::RowsOf(list_.List()) : nullptr, place);
  written_ = place;
  rowsDue_ = factsStale_ = false;
  sinceWrite_.start();
}

session::SessionPlace SessionKeeper::Place() const {
  const playlist::PlayList& list = list_.List();
  session::SessionPlace place;
  const int selected = list_.SelectedIndex();
  // The selection is an index among the shown rows, so it goes through the row's id: shown row 3
  // with two hidden rows above it is kept as 5.
  if (selected >= 0) place.selected = AllRowsIndex(list, list.IdAt(selected));
  if (player_.CurrentStatus() == PlayerControl::Status::Stopped) return place;
  const int row = AllRowsIndex(list, player_.RowPlaying());
  // The song being played may have been removed from the list; the place then carries the
  // selection alone.
  if (row < 0) return place;
  const playback::PlaybackController& controller = player_.Controller();
  place.song = session::HeldSong{row, playlist::FullPath(list.AllRows()[std::size_t(row)].item),
                                 controller.PositionFrames(), controller.ListPlayRunning()};
  return place;
}

}  // namespace app
