#include "PlayListView.h"

#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

#include "ListFilter.h"
#include "Sorting.h"

namespace playlist {

namespace {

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

// How long typing must pause before the list is filtered again.
constexpr int FilterSettleMs = 120;

}  // namespace

PlayListView::PlayListView(QWidget* parent)
    : QTreeView(parent), model_(new PlayListModel(this)), filterField_(new QLineEdit(this)) {
  setModel(model_);
  model_->SetMarkPicture(style()->standardIcon(QStyle::SP_MessageBoxWarning));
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
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(true);
  header()->setFirstSectionMovable(true);
  header()->setStretchLastSection(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(header(), &QHeaderView::customContextMenuRequested, this, &PlayListView::ShowColumnMenu);

  filterField_->setObjectName(QStringLiteral("ListFilter"));
  filterField_->setPlaceholderText(QStringLiteral("Filter: words of name, title, artist, album"));
  filterField_->setClearButtonEnabled(true);
  filterField_->hide();
  filterField_->installEventFilter(this);
  filterTimer_.setSingleShot(true);
  filterTimer_.setInterval(FilterSettleMs);
  connect(&filterTimer_, &QTimer::timeout, this, &PlayListView::ApplyFilter);
  connect(filterField_, &QLineEdit::textChanged, this, [this] { filterTimer_.start(); });

  visibleTimer_.setSingleShot(true);
  visibleTimer_.setInterval(0);
  connect(&visibleTimer_, &QTimer::timeout, this, &PlayListView::TellVisibleRows);
  const auto tell = [this] { visibleTimer_.start(); };
  connect(model_, &QAbstractItemModel::rowsInserted, this, tell);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, tell);
  connect(model_, &QAbstractItemModel::layoutChanged, this, tell);
  connect(model_, &QAbstractItemModel::modelReset, this, tell);
}

void PlayListView::InitColumns() {
  for (int i = 0; i < ListColumnCount; ++i) {
    setColumnWidth(i, ListColumns[i].width);
    setColumnHidden(i, false);
  }
}

int PlayListView::SelectedIndex() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void PlayListView::SelectRow(int index, Scroll scroll) {
  const QModelIndex modelIndex = index >= 0 && index < Count() ? model_->index(index, 0) : QModelIndex();
  selectionModel()->select(modelIndex, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (modelIndex.isValid() && scroll == Scroll::IntoView) scrollTo(modelIndex, QAbstractItemView::EnsureVisible);
}

void PlayListView::SetRowMark(int index, const std::string& reason) { model_->SetMark(IdAt(index), reason); }

const std::string& PlayListView::RowMark(int index) const { return List().Mark(IdAt(index)); }

void PlayListView::DeleteMarked(const std::vector<bool>& marks) {
  const int selected = SelectedIndex();
  const RowId kept = selected >= 0 && !marks.at(std::size_t(selected)) ? IdAt(selected) : 0;
  model_->RemoveMarked(marks);
  // The views lose their selection when many runs of rows go at once.
  if (kept != 0 && SelectedIndex() < 0) SelectRow(List().IndexOf(kept));
}

void PlayListView::DeleteAll() { model_->RemoveShown(); }

void PlayListView::SortRows(const std::function<int(const ListEntry&, const ListEntry&)>& compare) {
  if (Count() < 2) return;
  std::vector<int> order(static_cast<std::size_t>(Count()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
  const PlayList& list = List();
  playlist::SortRows(order, [&](int a, int b) { return compare(list.At(a), list.At(b)); });
  model_->Reorder(order);
}

void PlayListView::OpenFilter() {
  PlaceFilterField();
  filterField_->show();
  filterField_->raise();
  filterField_->setFocus(Qt::ShortcutFocusReason);
  filterField_->selectAll();
}

void PlayListView::ClearFilter() {
  filterField_->clear();
  filterTimer_.stop();  // clear() started it
  ApplyFilter();
  filterField_->hide();
  setFocus(Qt::OtherFocusReason);
}

void PlayListView::ApplyFilter() {
  ListFilter filter(filterField_->text());
  const int selected = SelectedIndex();
  const RowId kept = selected >= 0 ? IdAt(selected) : 0;
  if (filter.Empty()) {
    if (!List().Filtered()) return;
    model_->SetFilter({});
  } else {
    model_->SetFilter(std::move(filter));
  }
  if (kept != 0) SelectRow(List().IndexOf(kept), Scroll::IntoView);
}

void PlayListView::PlaceFilterField() {
  const int height = filterField_->sizeHint().height();
  const QRect area = viewport()->geometry();
  filterField_->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

bool PlayListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filterField_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      ClearFilter();
      return true;
    }
    // Enter is the field's: the list, its parent, does not see it too.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (filterTimer_.isActive()) {
        filterTimer_.stop();
        ApplyFilter();
      }
      emit filterAccepted();
      return true;
    }
    // The arrows move through the shown rows while the words stay typed.
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || key->key() == Qt::Key_PageDown ||
        key->key() == Qt::Key_PageUp) {
      setFocus(Qt::OtherFocusReason);
      if (SelectedIndex() < 0 && Count() > 0) SelectRow(0, Scroll::IntoView);
      return true;
    }
  }
  return QTreeView::eventFilter(watched, event);
}

void PlayListView::ShowColumnMenu(const QPoint& at) {
  QMenu menu(this);
  for (int i = 0; i < ListColumnCount; ++i) {
    QAction* action = menu.addAction(QString::fromLatin1(ListColumns[i].caption));
    action->setCheckable(true);
    action->setChecked(!isColumnHidden(i));
    connect(action, &QAction::toggled, this, [this, i](bool shown) {
      // The last shown column stays.
      if (!shown && header()->count() - header()->hiddenSectionCount() <= 1) return;
      setColumnHidden(i, !shown);
      if (shown && columnWidth(i) == 0) setColumnWidth(i, ListColumns[i].width);
      visibleTimer_.start();
    });
  }
  menu.exec(header()->mapToGlobal(at));
}

QByteArray PlayListView::ColumnState() const { return header()->saveState(); }

void PlayListView::RestoreColumnState(const QByteArray& state) {
  if (state.isEmpty() || !header()->restoreState(state) || header()->count() != ListColumnCount) InitColumns();
  if (header()->hiddenSectionCount() >= ListColumnCount) setColumnHidden(0, false);
}

void PlayListView::TellVisibleRows() {
  if (Count() == 0 || !isVisible() || viewport()->rect().isEmpty()) {
    emit visibleRowsChanged(-1, -1);
    return;
  }
  const QRect area = viewport()->rect();
  const QModelIndex top = indexAt(area.topLeft());
  if (!top.isValid()) {
    emit visibleRowsChanged(-1, -1);
    return;
  }
  const QModelIndex bottom = indexAt(QPoint(area.left(), area.bottom()));
  emit visibleRowsChanged(top.row(), bottom.isValid() ? bottom.row() : Count() - 1);
}

void PlayListView::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  if (dy != 0) visibleTimer_.start();
}

void PlayListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  if (filterField_->isVisible()) PlaceFilterField();
  visibleTimer_.start();
}

void PlayListView::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  visibleTimer_.start();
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
