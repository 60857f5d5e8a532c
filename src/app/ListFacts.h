// Fills the list's Title, Artist, Album and Length cells: each row added is
// asked of the background reader (songinfo::FactsReader), the rows on the
// screen before the others and again when they come into sight, so that a
// file changed since it was read is read anew; the answers come back to the
// window's thread a batch at a time and land on their rows by id (a row
// deleted meanwhile takes none, a row moved or sorted takes its own).
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SongFacts.h"

namespace playlist {
class PlayListView;
}

namespace songinfo {
class FactsCache;
class FactsReader;
}  // namespace songinfo

namespace app {

class ListFacts : public QObject {
  Q_OBJECT
 public:
  // How a file is read (SongFile.h by default).
  using ReadFunction = std::function<std::optional<playlist::SongFacts>(const std::string& path)>;

  // `cacheFile`: where what was read is kept between runs ("" keeps it in
  // memory only).
  ListFacts(playlist::PlayListView& view, std::string cacheFile, ReadFunction read = {});
  ~ListFacts() override;

  // The row's file is looked at again now (it plays): read anew if it changed.
  void Recheck(playlist::RowId id);

  // The shown rows' total length in milliseconds, -1 while not every one is known.
  std::int64_t TotalLengthMs() const { return totalLengthMs_; }

 signals:
  void totalLengthChanged(std::int64_t milliseconds);

 private:
  struct Result {
    playlist::RowId id;
    std::string path;
    std::optional<playlist::SongFacts> facts;
  };

  songinfo::FactsReader& Reader();
  void Ask(int first, int last, bool visible);
  void Received(Result result);
  void Land();
  void CountLength();

  playlist::PlayListView& view_;
  std::unique_ptr<songinfo::FactsCache> cache_;
  ReadFunction read_;
  std::unique_ptr<songinfo::FactsReader> reader_;
  int visibleFirst_ = -1, visibleLast_ = -1;

  std::mutex mutex_;
  std::vector<Result> arrived_;  // under mutex_
  bool landing_ = false;         // under mutex_: a Land is on its way to the window's thread

  QTimer lengthTimer_;
  std::int64_t totalLengthMs_ = -1;
};

}  // namespace app
