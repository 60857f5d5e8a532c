#include "MprisTrackList.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

#include "FileAddress.h"
#include "MediaControls.h"

namespace app {

namespace {

QDBusObjectPath Track(playlist::RowId id) {
  return QDBusObjectPath(id == 0 ? MediaControls::NoTrack : MediaControls::TrackPath(id));
}

}  // namespace

MprisTrackList::MprisTrackList(const playlist::PlayListModel& model, std::function<QString()> currentTrack,
                               QObject* parent)
    : QObject(parent), model_(model), currentTrack_(std::move(currentTrack)) {
  const playlist::PlayList& list = model_.List();
  for (int i = 0; i < list.Count(); ++i) shown_.push_back(list.IdAt(i));
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &MprisTrackList::Tell);
  connect(&model_, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { Inserted(first, last); });
  connect(&model_, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { Removed(first, last); });
  connect(&model_, &QAbstractItemModel::layoutChanged, this, &MprisTrackList::Replaced);
  connect(&model_, &QAbstractItemModel::modelReset, this, &MprisTrackList::Replaced);
  connect(&model_, &QAbstractItemModel::rowsMoved, this, &MprisTrackList::Replaced);
  connect(&model_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
            CellsChanged(top.row(), bottom.row(), roles);
          });
}

QList<QDBusObjectPath> MprisTrackList::Tracks() const {
  QList<QDBusObjectPath> tracks;
  tracks.reserve(qsizetype(shown_.size()));
  for (const playlist::RowId id : shown_) tracks.append(Track(id));
  return tracks;
}

QVariantMap MprisTrackList::Metadata(const playlist::ListEntry& entry) {
  QVariantMap metadata;
  metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(Track(entry.id)));
  metadata.insert(QStringLiteral("xesam:url"), FileAddress(playlist::FullPath(entry.item)));
  if (entry.state != playlist::FactsState::Read) return metadata;
  const playlist::SongFacts facts = entry.facts.Expanded();
  if (!facts.title.empty()) metadata.insert(QStringLiteral("xesam:title"), QString::fromStdString(facts.title));
  if (!facts.artist.empty())
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(facts.artist)});
  if (!facts.album.empty()) metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(facts.album));
  if (facts.lengthMs >= 0) metadata.insert(QStringLiteral("mpris:length"), qlonglong(facts.lengthMs) * 1000);
  return metadata;
}

QList<QVariantMap> MprisTrackList::MetadataOf(const QList<QDBusObjectPath>& tracks) const {
  QList<QVariantMap> metadata;
  for (const QDBusObjectPath& track : tracks) {
    const playlist::RowId id = MediaControls::RowOfTrack(track.path());
    if (id == 0 || model_.List().IndexOf(id) < 0) continue;
    metadata.append(Metadata(*model_.List().Find(id)));
  }
  return metadata;
}

void MprisTrackList::Inserted(int first, int last) {
  const playlist::PlayList& list = model_.List();
  for (int i = first; i <= last; ++i) shown_.insert(shown_.begin() + i, list.IdAt(i));
  if (replace_ || int(changes_.size()) + (last - first + 1) > MostChangesTold) {
    Replaced();
    return;
  }
  for (int i = first; i <= last; ++i)
    changes_.push_back({true, shown_[std::size_t(i)], i > 0 ? shown_[std::size_t(i - 1)] : 0, Metadata(list.At(i))});
  Schedule();
}

void MprisTrackList::Removed(int first, int last) {
  const auto begin = shown_.begin() + first, end = shown_.begin() + last + 1;
  std::vector<playlist::RowId> gone(begin, end);
  shown_.erase(begin, end);
  for (const playlist::RowId id : gone) factsChanged_.erase(id);
  if (replace_ || int(changes_.size() + gone.size()) > MostChangesTold) {
    Replaced();
    return;
  }
  for (const playlist::RowId id : gone) changes_.push_back({false, id, 0, {}});
  Schedule();
}

void MprisTrackList::Replaced() {
  const playlist::PlayList& list = model_.List();
  shown_.clear();
  shown_.reserve(std::size_t(list.Count()));
  for (int i = 0; i < list.Count(); ++i) shown_.push_back(list.IdAt(i));
  replace_ = true;
  changes_.clear();
  Schedule();
}

// Marks and pictures change no metadata: only a change of the texts counts.
void MprisTrackList::CellsChanged(int first, int last, const QList<int>& roles) {
  if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
  // A long list's rows are read by the thousand: none of it is told.
  if (shown_.size() > std::size_t(MostRowsReplacedForFacts)) return;
  for (int i = std::max(first, 0); i <= last && i < int(shown_.size()); ++i) factsChanged_.insert(shown_[std::size_t(i)]);
  Schedule();
}

void MprisTrackList::Schedule() {
  if (!timer_.isActive()) timer_.start(0);
}

void MprisTrackList::Tell() {
  const bool replace = replace_ || int(factsChanged_.size()) > MostChangesTold;
  if (replace) {
    const qint64 interval = std::max<qint64>(ReplaceIntervalMs, qint64(double(shown_.size()) * ReplaceMsPerRow));
    if (sinceReplaced_.isValid() && sinceReplaced_.elapsed() < interval) {
      timer_.start(int(interval - sinceReplaced_.elapsed()));
      return;
    }
    replace_ = false;
    changes_.clear();
    factsChanged_.clear();
    sinceReplaced_.start();
    emit trackListReplaced(Tracks(), QDBusObjectPath(currentTrack_()));
    emit tracksChanged();
    return;
  }
  const std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  for (const Change& change : changes) {
    if (change.added)
      emit trackAdded(change.metadata, Track(change.after));
    else
      emit trackRemoved(Track(change.id));
  }
  const std::set<playlist::RowId> facts = std::move(factsChanged_);
  factsChanged_.clear();
  for (const playlist::RowId id : facts)
    if (const playlist::ListEntry* entry = model_.List().Find(id); entry && model_.List().IndexOf(id) >= 0)
      emit trackMetadataChanged(Track(id), Metadata(*entry));
  if (!changes.empty()) emit tracksChanged();
}

}  // namespace app
