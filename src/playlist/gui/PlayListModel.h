// The play list as Qt's views see it: a table model over playlist::PlayList,
// one model row per shown row, one column per kind of text (ListColumns).
// Every change of the list goes through it, so that the views follow: rows
// added, deleted and reordered, what a row's file told, a row's mark, the
// filter. A view's selection follows its row through every reorder.
#pragma once

#include <QAbstractTableModel>
#include <QIcon>

#include <span>
#include <string>
#include <vector>

#include "PlayList.h"
#include "Sorting.h"

namespace playlist {

enum class ColumnKind : std::uint8_t { FileName, Size, Path, Title, Artist, Album, Length };

struct ListColumn {
  const char* caption;
  quint16 width;
  ColumnKind kind;
  SortKey key;
};

// The list's columns in their first order: the file name, size and folder
// (their index is the sort key of the list's header), then what each file's
// tags tell.
inline constexpr ListColumn ListColumns[] = {
    {"File name", 150, ColumnKind::FileName, SortKey::Name}, {"Size", 70, ColumnKind::Size, SortKey::Size},
    {"Path", 185, ColumnKind::Path, SortKey::Folder},        {"Title", 180, ColumnKind::Title, SortKey::Title},
    {"Artist", 140, ColumnKind::Artist, SortKey::Artist},    {"Album", 140, ColumnKind::Album, SortKey::Album},
    {"Length", 56, ColumnKind::Length, SortKey::Length},
};
inline constexpr int ListColumnCount = int(std::size(ListColumns));

// "m:ss", or "h:mm:ss" from an hour on; "" for a negative (unknown) length.
QString LengthText(std::int64_t milliseconds);

class PlayListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit PlayListModel(QObject* parent = nullptr);

  const PlayList& List() const { return list_; }

  void SetRowPicture(const QIcon& picture) { rowPicture_ = picture; }
  void SetMarkPicture(const QIcon& picture) { markPicture_ = picture; }
  // One column shows `picture` in its header, the others none (-1: none).
  void SetHeaderPicture(int column, const QIcon& picture);

  std::vector<RowId> Append(std::vector<PlayListItem>&& rows);
  void RemoveRow(int index);
  void RemoveMarked(const std::vector<bool>& marks);
  void RemoveShown();
  void Reorder(std::span<const int> order);
  void Swap(int a, int b);
  // What reading row `id`'s file told. The row's cells change; a filtered
  // list shows the row when it matches now, and hides it when it no longer
  // does.
  void SetFacts(RowId id, FactsState state, const SongFacts& facts);
  void SetMark(RowId id, const std::string& reason);
  void SetFilter(PlayList::Filter filter);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // Rows added to the list (hidden ones too), by id, in list order.
  void rowsAppended(const std::vector<playlist::RowId>& ids);
  // Rows deleted from the list, by id (rows the filter hides are not).
  void rowsDeleted(const std::vector<playlist::RowId>& ids);

 private:
  void Relayout(std::span<const int> order);
  std::vector<RowId> IdsOfShown(int first, int count) const;

  PlayList list_;
  QIcon rowPicture_, markPicture_;
  int headerPictureColumn_ = -1;
  QIcon headerPicture_;
};

}  // namespace playlist
