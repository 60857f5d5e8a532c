// The play list on screen: a report list over the list's model
// (PlayListModel.h). Each row keeps its texts as the bytes they were added
// with; the screen shows them decoded. A row that list play could not play is
// marked: a warning picture, and the reason as its tool tip; the mark is no
// part of the row (nor of a saved list). The header's context menu chooses
// the columns; a filter field over the list shows only the rows that match
// what is typed in it (ListFilter.h). Row indexes count the shown rows.
#pragma once

#include <QIcon>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "PlayListModel.h"

class QLineEdit;

namespace playlist {

class PlayListView : public QTreeView {
  Q_OBJECT
 public:
  explicit PlayListView(QWidget* parent = nullptr);

  // Gives every column its first width; all are shown.
  void InitColumns();
  // The picture every row shows.
  void SetRowPicture(const QIcon& picture) { model_->SetRowPicture(picture); }

  PlayListModel& Model() { return *model_; }
  const PlayList& List() const { return model_->List(); }

  int Count() const { return model_->List().Count(); }
  // The selected row's index; -1 when none is selected.
  int SelectedIndex() const;
  // Selects row `index` alone (none for -1) without moving the focus mark;
  // scrolls it fully into view when asked.
  enum class Scroll { No, IntoView };
  void SelectRow(int index, Scroll scroll = Scroll::No);
  RowId IdAt(int index) const { return List().IdAt(index); }

  // Marks row `index` as one that does not play, `reason` (UTF-8) saying
  // why; "" takes the mark away and gives the row back its picture.
  // RowMark: the reason, "" when the row has no mark.
  void SetRowMark(int index, const std::string& reason);
  const std::string& RowMark(int index) const;

  const PlayListItem& Row(int index) const { return List().Row(index); }
  std::vector<PlayListItem> Rows() const { return List().Rows(); }

  std::vector<RowId> AppendRows(std::vector<PlayListItem>&& rows) { return model_->Append(std::move(rows)); }
  void DeleteRow(int index) { model_->RemoveRow(index); }
  // Deletes the rows marked true (marks.size() == Count()).
  void DeleteMarked(const std::vector<bool>& marks);
  void DeleteAll();
  // Exchanges two rows; the selection stays on the row it was on.
  void SwapRows(int a, int b) { model_->Swap(a, b); }

  // Reorders the rows by `compare(a, b)` (> 0: a goes after b), which may
  // answer anything; every row stays exactly once and the selected row stays
  // selected wherever it goes.
  void SortRows(const std::function<int(const ListEntry&, const ListEntry&)>& compare);

  // The header picture of each column: one column shows `picture`, the
  // others none (-1 shows none anywhere).
  void SetHeaderPicture(int column, const QIcon& picture) { model_->SetHeaderPicture(column, picture); }

  // The filter: Open shows the field and gives it the focus; Clear empties
  // it, shows every row and hides the field.
  void OpenFilter();
  void ClearFilter();
  QLineEdit* FilterField() const { return filterField_; }

  // The columns' set, order and widths, to keep between runs.
  QByteArray ColumnState() const;
  void RestoreColumnState(const QByteArray& state);

 signals:
  // Files dropped from another program, as file-system names, in drop order.
  void filesDropped(const std::vector<std::string>& names);
  // The shown rows that can be seen now, first to last (-1, -1: none); told
  // when they may have changed (a scroll, a resize, rows added or sorted).
  void visibleRowsChanged(int first, int last);
  // Enter in the filter field.
  void filterAccepted();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyFilter();
  void PlaceFilterField();
  void ShowColumnMenu(const QPoint& at);
  void TellVisibleRows();

  PlayListModel* model_;
  QLineEdit* filterField_;
  QTimer filterTimer_;   // typing settles before the list is filtered
  QTimer visibleTimer_;  // one word of the visible rows per turn of the event loop
};

}  // namespace playlist
