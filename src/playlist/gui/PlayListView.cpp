#include "PlayListView.h"

#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include "Sorting.h"

namespace playlist {

namespace {

// A row: the screen texts are decoded from the bytes kept beside them.
class RowItem : public QTreeWidgetItem {
 public:
  RowItem(PlayListItem row, const QIcon& picture) : QTreeWidgetItem(UserType), picture_(picture) {
    setIcon(0, picture);
    SetRow(std::move(row));
  }
  const PlayListItem& Row() const { return row_; }
  const std::string& Mark() const { return mark_; }
  void SetMark(const std::string& mark, const QIcon& warning) {
    mark_ = mark;
    const QString tip = QString::fromStdString(mark);
    setIcon(0, mark.empty() ? picture_ : warning);
    for (int column = 0; column < treeWidget()->columnCount(); ++column) setToolTip(column, tip);
  }
  void SetRow(PlayListItem row) {
    row_ = std::move(row);
    setText(0, QFile::decodeName(QByteArray::fromStdString(row_.EntryName)));
    setText(1, QFile::decodeName(QByteArray::fromStdString(row_.SizeText)));
    setText(2, QFile::decodeName(QByteArray::fromStdString(row_.Folder)));
  }

 private:
  PlayListItem row_;
  QIcon picture_;
  std::string mark_;
};

RowItem* ItemOf(QTreeWidgetItem* item) { return static_cast<RowItem*>(item); }

bool IsForeignFileDrop(const QDropEvent& event) {
  // Drops that start inside this program are refused; others must carry at
  // least one local file.
  if (event.source() != nullptr || !event.mimeData()->hasUrls()) return false;
  // Files are only ever copied into the list, never moved or linked.
  if (!(event.possibleActions() & Qt::CopyAction)) return false;
  for (const QUrl& url : event.mimeData()->urls())
    if (url.isLocalFile()) return true;
  return false;
}

}  // namespace

PlayListView::PlayListView(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setDragEnabled(false);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setDefaultDropAction(Qt::CopyAction);
  setSortingEnabled(false);
  setColumnCount(0);
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(false);
  header()->setStretchLastSection(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void PlayListView::InitColumns() {
  QStringList captions;
  for (const Column& column : ListColumnTable) captions << QString::fromLatin1(column.caption);
  setColumnCount(int(captions.size()));
  setHeaderLabels(captions);
  for (int i = 0; i < int(std::size(ListColumnTable)); ++i) setColumnWidth(i, ListColumnTable[i].width);
}

int PlayListView::SelectedIndex() const {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

void PlayListView::SelectRow(int index, Scroll scroll) {
  QTreeWidgetItem* item = index >= 0 ? topLevelItem(index) : nullptr;
  const QModelIndex modelIndex = item ? indexFromItem(item) : QModelIndex();
  selectionModel()->select(modelIndex, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (item && scroll == Scroll::IntoView) scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void PlayListView::SetRowMark(int index, const std::string& reason) {
  RowItem* item = ItemOf(topLevelItem(index));
  if (reason != item->Mark()) item->SetMark(reason, style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

const std::string& PlayListView::RowMark(int index) const { return ItemOf(topLevelItem(index))->Mark(); }

const PlayListItem& PlayListView::Row(int index) const { return ItemOf(topLevelItem(index))->Row(); }

void PlayListView::SetRow(int index, PlayListItem row) { ItemOf(topLevelItem(index))->SetRow(std::move(row)); }

std::vector<PlayListItem> PlayListView::Rows() const {
  std::vector<PlayListItem> rows;
  rows.reserve(std::size_t(Count()));
  for (int i = 0; i < Count(); ++i) rows.push_back(Row(i));
  return rows;
}

void PlayListView::AppendRows(std::vector<PlayListItem>&& rows) {
  if (rows.empty()) return;
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(rows.size()));
  for (PlayListItem& row : rows) items.append(new RowItem(std::move(row), rowPicture_));
  rows.clear();
  addTopLevelItems(items);
}

void PlayListView::DeleteRow(int index) { delete takeTopLevelItem(index); }

void PlayListView::DeleteMarked(const std::vector<bool>& marks) {
  QTreeWidgetItem* selected = selectedItems().value(0);
  QList<QTreeWidgetItem*> all = invisibleRootItem()->takeChildren();
  QList<QTreeWidgetItem*> kept;
  kept.reserve(all.size());
  for (qsizetype i = 0; i < all.size(); ++i) {
    if (marks.at(std::size_t(i))) {
      if (all[i] == selected) selected = nullptr;
      delete all[i];
    } else {
      kept.append(all[i]);
    }
  }
  addTopLevelItems(kept);
  if (selected) SelectRow(indexOfTopLevelItem(selected));
}

void PlayListView::DeleteAll() { clear(); }

void PlayListView::SortRows(const std::function<int(const PlayListItem&, const PlayListItem&)>& compare) {
  if (Count() < 2) return;
  QTreeWidgetItem* selected = selectedItems().value(0);
  const QList<QTreeWidgetItem*> taken = invisibleRootItem()->takeChildren();
  std::vector<QTreeWidgetItem*> items(taken.begin(), taken.end());
  playlist::SortRows(items, [&compare](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return compare(ItemOf(a)->Row(), ItemOf(b)->Row());
  });
  addTopLevelItems(QList<QTreeWidgetItem*>(items.begin(), items.end()));
  if (selected) SelectRow(indexOfTopLevelItem(selected));
}

void PlayListView::SetHeaderPicture(int column, const QIcon& picture) {
  QTreeWidgetItem* headerRow = headerItem();
  for (int i = 0; i < columnCount(); ++i) headerRow->setIcon(i, i == column ? picture : QIcon());
}

// Entering and moving over the list answer alike: copy, or refuse.
template <class DragEvent>
void AnswerDrag(DragEvent* event) {
  if (!IsForeignFileDrop(*event)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void PlayListView::dragEnterEvent(QDragEnterEvent* event) { AnswerDrag(event); }

void PlayListView::dragMoveEvent(QDragMoveEvent* event) { AnswerDrag(event); }

void PlayListView::dropEvent(QDropEvent* event) {
  if (!IsForeignFileDrop(*event)) {
    event->ignore();
    return;
  }
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) names.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit filesDropped(names);
}

}  // namespace playlist
