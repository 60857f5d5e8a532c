// The play list as the desktop's media controls see it (MPRIS TrackList):
// the shown rows' track ids in list order, each row's metadata, and the
// changes told as they happen. Kept from the list's model: rows added,
// deleted, reordered, the model reset (a filter, a clear), a row's cells.
//
// Changes that come together go out together, once the event loop is back:
// rows added or deleted one by one as TrackAdded and TrackRemoved, in the
// order they happened; more than MostChangesTold of them in one turn (a
// folder arriving in batches, a deletion of many), and any reorder or
// reset, as one TrackListReplaced instead. What reading a row's file told
// goes out as TrackMetadataChanged per row, at most once a turn; for more
// rows than MostChangesTold at once, as a TrackListReplaced (whose tracks
// clients read again). In a list of more than MostRowsReplacedForFacts
// rows it is not told at all (clients ask GetTracksMetadata): such a list
// is read by the thousand, and a replacement of 100,000 tracks each time a
// batch of rows is read would keep the window and the desktop busy. A replacement goes out at most
// every ReplaceIntervalMs, and in a long list at most every
// ReplaceMsPerRow a row; what comes meanwhile waits for the next one.
#pragma once

#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <set>
#include <vector>

#include "PlayListModel.h"

namespace app {

class MprisTrackList : public QObject {
  Q_OBJECT
 public:
  static constexpr int MostChangesTold = 32;
  static constexpr int ReplaceIntervalMs = 500;
  static constexpr int MostRowsReplacedForFacts = 1000;
  static constexpr double ReplaceMsPerRow = 0.05;  // 5 s for 100,000 rows

  // `currentTrack`: the track that plays, as the Player's metadata names it.
  MprisTrackList(const playlist::PlayListModel& model, std::function<QString()> currentTrack,
                 QObject* parent = nullptr);

  QList<QDBusObjectPath> Tracks() const;
  // mpris:trackid, xesam:url, and once its file was read, xesam:title,
  // xesam:artist (a list of one: the row's artists as one text),
  // xesam:album and mpris:length where it told them.
  static QVariantMap Metadata(const playlist::ListEntry& entry);
  // The metadata of each known track among `tracks`, in their order; the
  // others left out.
  QList<QVariantMap> MetadataOf(const QList<QDBusObjectPath>& tracks) const;

 signals:
  void trackListReplaced(const QList<QDBusObjectPath>& tracks, const QDBusObjectPath& current);
  void trackAdded(const QVariantMap& metadata, const QDBusObjectPath& after);
  void trackRemoved(const QDBusObjectPath& track);
  void trackMetadataChanged(const QDBusObjectPath& track, const QVariantMap& metadata);
  // The tracks' list changed (told after its signals).
  void tracksChanged();

 private:
  struct Change {
    bool added = false;  // else removed
    playlist::RowId id = 0;
    playlist::RowId after = 0;  // added: the row before it; 0 at the start
    QVariantMap metadata;
  };

  void Inserted(int first, int last);
  void Removed(int first, int last);
  void Replaced();
  void CellsChanged(int first, int last, const QList<int>& roles);
  void Schedule();
  void Tell();

  const playlist::PlayListModel& model_;
  std::function<QString()> currentTrack_;
  std::vector<playlist::RowId> shown_;  // the tracks as last seen
  std::vector<Change> changes_;
  bool replace_ = false;
  std::set<playlist::RowId> factsChanged_;
  QTimer timer_;
  QElapsedTimer sinceReplaced_;
};

}  // namespace app
