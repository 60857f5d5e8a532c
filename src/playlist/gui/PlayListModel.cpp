#include "PlayListModel.h"

#include <QFile>

#include <algorithm>

namespace playlist {

namespace {

QString Decoded(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Removing more runs of rows than this, one run after another, would cost
// more than the views' rebuilding the whole list.
constexpr int MostRunsRemovedInTurn = 64;

}  // namespace

QString LengthText(std::int64_t milliseconds) {
  if (milliseconds < 0) return {};
  const std::int64_t seconds = milliseconds / 1000;
  const std::int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  if (hours > 0)
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

PlayListModel::PlayListModel(QObject* parent) : QAbstractTableModel(parent) {}

int PlayListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.Count(); }

int PlayListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ListColumnCount; }

QVariant PlayListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= list_.Count() || index.column() >= ListColumnCount) return {};
  const ListEntry& entry = list_.At(index.row());
  const ColumnKind kind = ListColumns[index.column()].kind;
  switch (role) {
    case Qt::DisplayRole:
      switch (kind) {
        case ColumnKind::FileName: return Decoded(entry.item.EntryName);
        case ColumnKind::Size: return Decoded(entry.item.SizeText);
        case ColumnKind::Path: return Decoded(entry.item.Folder);
        case ColumnKind::Title: return Utf8(entry.facts.title());
        case ColumnKind::Artist: return Utf8(entry.facts.artist());
        case ColumnKind::Album: return Utf8(entry.facts.album());
        case ColumnKind::Length: return LengthText(entry.facts.lengthMs());
      }
      return {};
    case Qt::DecorationRole:
      if (kind != ColumnKind::FileName) return {};
      return list_.Mark(entry.id).empty() ? rowPicture_ : markPicture_;
    case Qt::ToolTipRole: {
      const std::string& mark = list_.Mark(entry.id);
      return mark.empty() ? QVariant() : QVariant(QString::fromStdString(mark));
    }
    case Qt::TextAlignmentRole:
      if (kind == ColumnKind::Length) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

QVariant PlayListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ListColumnCount) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(ListColumns[section].caption);
  if (role == Qt::DecorationRole && section == headerPictureColumn_) return headerPicture_;
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

void PlayListModel::SetHeaderPicture(int column, const QIcon& picture) {
  headerPictureColumn_ = column;
  headerPicture_ = picture;
  emit headerDataChanged(Qt::Horizontal, 0, ListColumnCount - 1);
}

std::vector<RowId> PlayListModel::Append(std::vector<PlayListItem>&& rows) {
  if (rows.empty()) return {};
  const int shown = list_.ShownAmong(rows);
  const int first = list_.Count();
  if (shown > 0) beginInsertRows({}, first, first + shown - 1);
  std::vector<RowId> ids = list_.Append(std::move(rows));
  if (shown > 0) endInsertRows();
  emit rowsAppended(ids);
  return ids;
}

std::vector<RowId> PlayListModel::IdsOfShown(int first, int count) const {
  std::vector<RowId> ids;
  ids.reserve(std::size_t(count));
  for (int i = first; i < first + count; ++i) ids.push_back(list_.IdAt(i));
  return ids;
}

void PlayListModel::RemoveRow(int index) {
  const std::vector<RowId> gone = IdsOfShown(index, 1);
  beginRemoveRows({}, index, index);
  list_.Remove(index, 1);
  endRemoveRows();
  emit rowsDeleted(gone);
}

void PlayListModel::RemoveMarked(const std::vector<bool>& marks) {
  // Runs of marked rows, last first, so that each run's indexes hold while
  // the runs after it go.
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < int(marks.size());) {
    if (!marks[std::size_t(i)]) {
      ++i;
      continue;
    }
    const int first = i;
    while (i < int(marks.size()) && marks[std::size_t(i)]) ++i;
    runs.emplace_back(first, i - first);
  }
  if (runs.empty()) return;
  std::vector<RowId> gone;
  for (const auto& [first, count] : runs)
    for (const RowId id : IdsOfShown(first, count)) gone.push_back(id);
  if (int(runs.size()) > MostRunsRemovedInTurn) {
    beginResetModel();
    list_.RemoveMarked(marks);
    endResetModel();
  } else {
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      beginRemoveRows({}, run->first, run->first + run->second - 1);
      list_.Remove(run->first, run->second);
      endRemoveRows();
    }
  }
  emit rowsDeleted(gone);
}

void PlayListModel::RemoveShown() {
  if (list_.Count() == 0) return;
  const std::vector<RowId> gone = IdsOfShown(0, list_.Count());
  beginRemoveRows({}, 0, list_.Count() - 1);
  list_.RemoveShown();
  endRemoveRows();
  emit rowsDeleted(gone);
}

void PlayListModel::Relayout(std::span<const int> order) {
  // order[new] = old; the views' persistent indexes (their selection, their
  // current row) move with their rows.
  std::vector<int> placeOf(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) placeOf[std::size_t(order[i])] = int(i);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before)
    after.append(this->index(placeOf[std::size_t(index.row())], index.column()));
  changePersistentIndexList(before, after);
}

void PlayListModel::Reorder(std::span<const int> order) {
  if (order.size() < 2) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  Relayout(order);
  list_.Reorder(order);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PlayListModel::Swap(int a, int b) {
  if (a == b) return;
  std::vector<int> order(static_cast<std::size_t>(list_.Count()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  std::swap(order[std::size_t(a)], order[std::size_t(b)]);
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  Relayout(order);
  list_.Swap(a, b);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PlayListModel::SetFacts(RowId id, FactsState state, const SongFacts& facts) {
  if (!list_.SetFacts(id, state, facts)) return;
  if (const int place = list_.PlaceIfAccepted(id); place >= 0) {
    beginInsertRows({}, place, place);
    list_.Show(id);
    endInsertRows();
    return;
  }
  if (const int place = list_.PlaceIfRejected(id); place >= 0) {
    beginRemoveRows({}, place, place);
    list_.Hide(id);
    endRemoveRows();
    return;
  }
  const int row = list_.IndexOf(id);
  if (row >= 0) emit dataChanged(index(row, int(ColumnKind::Title)), index(row, ListColumnCount - 1), {Qt::DisplayRole});
}

void PlayListModel::SetMark(RowId id, const std::string& reason) {
  if (!list_.SetMark(id, reason)) return;
  const int row = list_.IndexOf(id);
  if (row >= 0) emit dataChanged(index(row, 0), index(row, ListColumnCount - 1), {Qt::DecorationRole, Qt::ToolTipRole});
}

void PlayListModel::SetFilter(PlayList::Filter filter) {
  beginResetModel();
  list_.SetFilter(std::move(filter));
  endResetModel();
}

}  // namespace playlist
