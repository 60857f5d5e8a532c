// The play list on screen: a report list whose rows are the play list itself
// (no other collection stands behind it). Each row keeps its texts as the
// bytes they were added with; the screen shows them decoded. A row that list
// play could not play is marked: a warning picture, and the reason as its
// tool tip; the mark is no part of the row (nor of a saved list).
#pragma once

#include <QIcon>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "PlayListItem.h"

namespace playlist {

class PlayListView : public QTreeWidget {
  Q_OBJECT
 public:
  struct Column {
    const char* caption;
    quint16 width;
  };
  // File name, size, folder: the column index is the sort key.
  static constexpr Column ListColumnTable[] = {{"File name", 150}, {"Size", 70}, {"Path", 185}};

  explicit PlayListView(QWidget* parent = nullptr);

  // Appends the columns of ListColumnTable (caption and width only).
  void InitColumns();
  // The picture every row shows.
  void SetRowPicture(const QIcon& picture) { rowPicture_ = picture; }

  int Count() const { return topLevelItemCount(); }
  // The selected row's index; -1 when none is selected.
  int SelectedIndex() const;
  // Selects row `index` alone (none for -1) without moving the focus mark;
  // scrolls it fully into view when asked.
  enum class Scroll { No, IntoView };
  void SelectRow(int index, Scroll scroll = Scroll::No);

  // Marks row `index` as one that does not play, `reason` (UTF-8) saying
  // why; "" takes the mark away and gives the row back its picture.
  // RowMark: the reason, "" when the row has no mark.
  void SetRowMark(int index, const std::string& reason);
  const std::string& RowMark(int index) const;

  const PlayListItem& Row(int index) const;
  void SetRow(int index, PlayListItem row);
  std::vector<PlayListItem> Rows() const;

  void AppendRows(std::vector<PlayListItem>&& rows);
  void DeleteRow(int index);
  // Deletes the rows marked true (marks.size() == Count()).
  void DeleteMarked(const std::vector<bool>& marks);
  void DeleteAll();

  // Reorders the rows by `compare(a, b)` (> 0: a goes after b), which may
  // answer anything; every row stays exactly once and the selected row stays
  // selected wherever it goes.
  void SortRows(const std::function<int(const PlayListItem&, const PlayListItem&)>& compare);

  // The header picture of each column: one column shows `picture`, the
  // others none (-1 shows none anywhere).
  void SetHeaderPicture(int column, const QIcon& picture);

 signals:
  // Files dropped from another program, as file-system names, in drop order.
  void filesDropped(const std::vector<std::string>& names);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QIcon rowPicture_;
};

}  // namespace playlist
