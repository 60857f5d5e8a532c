#include "ListFacts.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <utility>

#include "FactsCache.h"
#include "FactsReader.h"
#include "PlayListView.h"

namespace app {

namespace {

// One batch of answers keeps the window's thread for about this long at most.
constexpr qint64 LandingBudgetMs = 8;
// The total length is counted again this long after the last answer.
constexpr int LengthSettleMs = 250;

}  // namespace

ListFacts::ListFacts(playlist::PlayListView& view, std::string cacheFile, ReadFunction read)
    : view_(view), cache_(std::make_unique<songinfo::FactsCache>(std::move(cacheFile))), read_(std::move(read)) {
  playlist::PlayListModel& model = view.Model();
  connect(&model, &playlist::PlayListModel::rowsAppended, this, [this](const std::vector<playlist::RowId>& ids) {
    const playlist::PlayList& list = view_.List();
    std::vector<songinfo::FactsReader::Row> rows;
    rows.reserve(ids.size());
    for (const playlist::RowId id : ids)
      if (const playlist::ListEntry* entry = list.Find(id)) rows.emplace_back(id, playlist::FullPath(entry->item));
    Reader().Request(std::move(rows), songinfo::Urgency::Background);
    lengthTimer_.start();
  });
  connect(&model, &playlist::PlayListModel::rowsDeleted, this, [this](const std::vector<playlist::RowId>& ids) {
    if (reader_ && view_.List().AllCount() == 0)
      reader_->ForgetAll();
    else if (reader_)
      for (const playlist::RowId id : ids) reader_->Forget(id);
    lengthTimer_.start();
  });
  // Rows that came or went above the sight move others into it: what is in
  // sight is taken as new.
  const auto sightMoved = [this](const QModelIndex&, int first) {
    if (visibleLast_ >= 0 && first <= visibleLast_) visibleFirst_ = visibleLast_ = -1;
  };
  connect(&model, &QAbstractItemModel::rowsInserted, this, sightMoved);
  connect(&model, &QAbstractItemModel::rowsRemoved, this, sightMoved);
  connect(&model, &QAbstractItemModel::modelReset, this, [this] {
    visibleFirst_ = visibleLast_ = -1;
    lengthTimer_.start();
  });
  connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { visibleFirst_ = visibleLast_ = -1; });
  connect(&view, &playlist::PlayListView::visibleRowsChanged, this, [this](int first, int last) {
    // Only the rows that came into sight are asked for: one look at each
    // file as it is seen.
    if (first >= 0) {
      if (last < visibleFirst_ || first > visibleLast_) {
        Ask(first, last, true);
      } else {
        if (first < visibleFirst_) Ask(first, visibleFirst_ - 1, true);
        if (last > visibleLast_) Ask(visibleLast_ + 1, last, true);
      }
    }
    visibleFirst_ = first;
    visibleLast_ = last;
  });
  lengthTimer_.setSingleShot(true);
  lengthTimer_.setInterval(LengthSettleMs);
  connect(&lengthTimer_, &QTimer::timeout, this, &ListFacts::CountLength);
}

ListFacts::~ListFacts() {
  // The workers stop before the cache they store into goes.
  reader_.reset();
  cache_.reset();
}

songinfo::FactsReader& ListFacts::Reader() {
  if (!reader_) {
    songinfo::FactsReaderSettings settings;
    settings.cache = cache_.get();
    settings.read = read_;
    reader_ = std::make_unique<songinfo::FactsReader>(
        [this](playlist::RowId id, const std::string& path, const std::optional<playlist::SongFacts>& facts) {
          Received({id, path, facts});
        },
        settings);
  }
  return *reader_;
}

void ListFacts::Ask(int first, int last, bool visible) {
  const playlist::PlayList& list = view_.List();
  std::vector<songinfo::FactsReader::Row> rows;
  for (int row = first; row <= last && row < list.Count(); ++row) rows.emplace_back(list.IdAt(row), playlist::FullPath(list.Row(row)));
  Reader().Request(std::move(rows), visible ? songinfo::Urgency::Visible : songinfo::Urgency::Background);
}

void ListFacts::Recheck(playlist::RowId id) {
  if (const playlist::ListEntry* entry = view_.List().Find(id))
    Reader().Request(id, playlist::FullPath(entry->item), songinfo::Urgency::Visible);
}

// On a worker thread.
void ListFacts::Received(Result result) {
  std::lock_guard lock(mutex_);
  arrived_.push_back(std::move(result));
  if (landing_) return;
  landing_ = true;
  QMetaObject::invokeMethod(this, &ListFacts::Land, Qt::QueuedConnection);
}

void ListFacts::Land() {
  std::vector<Result> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(arrived_);
  }
  QElapsedTimer clock;
  clock.start();
  std::size_t done = 0;
  playlist::PlayListModel& model = view_.Model();
  for (; done < batch.size(); ++done) {
    if ((done & 63) == 0 && done > 0 && clock.elapsed() >= LandingBudgetMs) break;
    Result& result = batch[done];
    const playlist::ListEntry* entry = view_.List().Find(result.id);
    // The row went, or its file is another one now.
    if (!entry || playlist::FullPath(entry->item) != result.path) continue;
    if (result.facts)
      model.SetFacts(result.id, playlist::FactsState::Read, std::move(*result.facts));
    else  // what a list said of a row never read, if anything, stays
      model.SetFacts(result.id, playlist::FactsState::Unreadable,
                     entry->state != playlist::FactsState::Read ? entry->facts.Expanded() : playlist::SongFacts());
  }
  lengthTimer_.start();
  std::lock_guard lock(mutex_);
  if (done < batch.size()) {
    // The rest waits for the next turn of the event loop, before what came since.
    arrived_.insert(arrived_.begin(), std::make_move_iterator(batch.begin() + std::ptrdiff_t(done)),
                    std::make_move_iterator(batch.end()));
  }
  if (arrived_.empty()) {
    landing_ = false;
    return;
  }
  QMetaObject::invokeMethod(this, &ListFacts::Land, Qt::QueuedConnection);
}

void ListFacts::CountLength() {
  const std::int64_t total = view_.List().TotalLengthMs();
  if (total == totalLengthMs_) return;
  totalLengthMs_ = total;
  emit totalLengthChanged(total);
}

}  // namespace app
