// The list's Title, Artist, Album and Length cells, filled in the
// background: answers land on the row they were asked for, wherever it went
// meanwhile, and nowhere when it is gone; real files fill their cells; a
// second list over the same cache is filled without reading a file.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "../support/AudioFixtures.h"
#include "../support/TagFixtures.h"
#include "GuiFixtures.h"
#include "../support/NoListDialogs.h"
#include "ListFacts.h"
#include "PlayListCommands.h"
#include "PlayListView.h"

using playlist::SongFacts;

namespace {

constexpr int SafetyMs = 10000;

// Reads only once let: each file's facts name it (its title is its path).
class GatedReading {
 public:
  std::optional<SongFacts> Read(const std::string& path) {
    std::unique_lock lock(mutex_);
    ++waiting_;
    opened_.wait(lock, [this] { return open_; });
    if (path.find("none") != std::string::npos) return std::nullopt;
    return SongFacts{path, "artist of " + path, "", std::int64_t(path.size()) * 1000};
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  int waiting_ = 0;
};

struct List {
  fixtures::NoListDialogs dialogs;
  playlist::PlayListView view;
  playlist::PlayListCommands commands{view, dialogs, [](playlist::SortDirection) { return QIcon(); }};
  app::ListFacts facts;
  explicit List(std::string cache, app::ListFacts::ReadFunction read = {})
      : facts(view, std::move(cache), std::move(read)) {
    view.InitColumns();
    view.resize(500, 300);
    view.show();
  }
  QString Cell(int row, playlist::ColumnKind kind) const {
    return view.model()->index(row, int(kind)).data().toString();
  }
};

}  // namespace

class ListFactsTest : public QObject {
  Q_OBJECT
 private slots:
  void answersLandOnTheirRowsWhereverTheyWent() {
    GatedReading gate;
    List list("", [&gate](const std::string& path) { return gate.Read(path); });
    fixtures::TempDir dir;
    std::vector<std::string> names;
    for (const char* name : {"a.mod", "bb.mod", "none.mod", "dddd.mod", "eeeee.mod"})
      names.push_back(dir.write(name, fixtures::Bytes(10, 1)));
    list.commands.AddFiles(names);
    QTRY_VERIFY_WITH_TIMEOUT(gate.Waiting() >= 1, SafetyMs);
    // While the reads wait: the first row goes, the list is sorted by name
    // from Z to A, and a row moves.
    list.view.SelectRow(0);
    list.commands.A_DelExecute();
    list.commands.ListColumnClick(0);
    list.view.SelectRow(0);
    list.commands.A_DownExecute();
    for (int row = 0; row < list.view.Count(); ++row)
      QVERIFY(list.Cell(row, playlist::ColumnKind::Title).isEmpty());  // nothing shows until read
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(list.view.List().TotalLengthMs() < 0 && [&] {
      for (int row = 0; row < list.view.Count(); ++row)
        if (list.view.List().At(row).state == playlist::FactsState::Unread) return false;
      return true;
    }(), SafetyMs);
    QCOMPARE(list.view.Count(), 4);
    for (int row = 0; row < list.view.Count(); ++row) {
      const std::string path = playlist::FullPath(list.view.Row(row));
      const playlist::ListEntry& entry = list.view.List().At(row);
      if (path == dir.file("none.mod")) {
        QCOMPARE(entry.state, playlist::FactsState::Unreadable);
        QVERIFY(list.Cell(row, playlist::ColumnKind::Title).isEmpty());
        QVERIFY(list.Cell(row, playlist::ColumnKind::Length).isEmpty());
      } else {
        QCOMPARE(entry.state, playlist::FactsState::Read);
        QCOMPARE(list.Cell(row, playlist::ColumnKind::Title), QString::fromStdString(path));
        QCOMPARE(list.Cell(row, playlist::ColumnKind::Artist), QString::fromStdString("artist of " + path));
      }
    }
    // An unreadable row keeps the list's total length unknown.
    QCOMPARE(list.facts.TotalLengthMs(), std::int64_t(-1));
  }

  // Rows deleted while their reads wait are not read, also when so many
  // runs go that the list's model is reset rather than told row by row.
  void deletedRowsAreNotRead() {
    GatedReading gate;
    std::atomic<int> goneRead = 0;
    List list("", [&](const std::string& path) {
      auto facts = gate.Read(path);
      if (path.find("gone") != std::string::npos) ++goneRead;
      return facts;
    });
    fixtures::TempDir dir;
    std::vector<std::string> names;
    std::vector<bool> marks;
    for (int i = 0; i < 300; ++i) {
      const bool goes = i % 2 == 1;
      names.push_back(dir.write((goes ? "gone" : "kept") + std::to_string(i) + ".mod", fixtures::Bytes(10, 1)));
      marks.push_back(goes);
    }
    list.commands.AddFiles(names);
    QTRY_VERIFY_WITH_TIMEOUT(gate.Waiting() >= 1, SafetyMs);
    const int inFlight = gate.Waiting() + 8;  // reads already begun cannot be taken back
    list.view.DeleteMarked(marks);
    QCOMPARE(list.view.Count(), 150);
    gate.Open();
    QTRY_VERIFY_WITH_TIMEOUT([&] {
      for (int row = 0; row < list.view.Count(); ++row)
        if (list.view.List().At(row).state == playlist::FactsState::Unread) return false;
      return true;
    }(), SafetyMs);
    QVERIFY2(goneRead <= inFlight, qPrintable(QStringLiteral("%1 deleted rows read").arg(goneRead.load())));
  }

  // A list's #EXTINF shows in its row until the file is read: the file's
  // own facts take its place; a file that cannot be read keeps it.
  void aListsTitlesShowUntilTheFilesAreRead() {
    fixtures::TempDir dir;
    fixtures::writeToneWav(dir.file("tone.wav"), 44100, 2, SF_FORMAT_PCM_16, 44100);
    GatedReading gate;
    List list("", [&](const std::string& path) -> std::optional<SongFacts> {
      gate.Read(path);
      return SongFacts{"", "", "", 1000};  // a song without tags, of a second
    });
    const std::string m3u8 =
        dir.write("list.m3u8", fixtures::tags::BytesOf("#EXTM3U\n#EXTINF:200,From the list\ntone.wav\n"
                                                 "#EXTINF:90,Gone song\ngone.wav\n"));
    list.commands.AddFile(m3u8);
    QCOMPARE(list.view.Count(), 2);
    QCOMPARE(list.Cell(0, playlist::ColumnKind::Title), QStringLiteral("From the list"));
    QCOMPARE(list.Cell(0, playlist::ColumnKind::Length), QStringLiteral("3:20"));
    QCOMPARE(list.Cell(1, playlist::ColumnKind::Title), QStringLiteral("Gone song"));
    gate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(list.view.List().At(0).state, playlist::FactsState::Read, SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(list.view.List().At(1).state, playlist::FactsState::Unreadable, SafetyMs);
    QCOMPARE(list.Cell(0, playlist::ColumnKind::Title), QString());
    QCOMPARE(list.Cell(0, playlist::ColumnKind::Length), QStringLiteral("0:01"));
    QCOMPARE(list.Cell(1, playlist::ColumnKind::Title), QStringLiteral("Gone song"));
    QCOMPARE(list.Cell(1, playlist::ColumnKind::Length), QStringLiteral("1:30"));
  }

  void realFilesFillTheirCellsAndComeFromTheCacheNextTime() {
    fixtures::TempDir dir;
    using namespace fixtures;
    using namespace fixtures::tags;
    const auto taggedSong = [](const char* title) {
          Bytes frames = Frame(3, "TIT2", Text(Encoding::Latin1, title));
          for (const Bytes& more : {Frame(3, "TPE1", Text(Encoding::Latin1, "The Band")),
                                    Frame(3, "TALB", Text(Encoding::Latin1, "Album One"))})
            frames.insert(frames.end(), more.begin(), more.end());
          Bytes tag = Tag(3, frames);
          const Bytes audio = Audio();
          tag.insert(tag.end(), audio.begin(), audio.end());
          return tag;
        };
    const std::string tagged = dir.write("tagged.mp3", taggedSong("Night Song"));
    const std::string wav = dir.file("two.wav");
    writeToneWav(wav, 44100, 2, SF_FORMAT_PCM_16, 44100 * 2 + 22050);  // 2.5 s
    const std::string text = dir.write("notes.mod", BytesOf("no module"));
    const std::string cache = dir.file("cache/song-facts");
    const std::vector<std::string> names = {tagged, wav, text};
    {
      List list(cache);
      list.commands.AddFiles(names);
      QTRY_COMPARE_WITH_TIMEOUT(list.Cell(0, playlist::ColumnKind::Title), QStringLiteral("Night Song"), SafetyMs);
      QCOMPARE(list.Cell(0, playlist::ColumnKind::Artist), QStringLiteral("The Band"));
      QCOMPARE(list.Cell(0, playlist::ColumnKind::Album), QStringLiteral("Album One"));
      QTRY_COMPARE_WITH_TIMEOUT(list.Cell(1, playlist::ColumnKind::Length), QStringLiteral("0:02"), SafetyMs);
      QCOMPARE(list.view.List().At(1).facts.lengthMs(), std::int64_t(2500));
      QTRY_COMPARE_WITH_TIMEOUT(list.view.List().At(2).state, playlist::FactsState::Unreadable, SafetyMs);

      // A file changed since: read anew when it is looked at again (its song
      // starts) or when its row comes into sight again.
      dir.write("tagged.mp3", taggedSong("Day Song, longer"));
      QTest::qWait(300);
      QCOMPARE(list.Cell(0, playlist::ColumnKind::Title), QStringLiteral("Night Song"));
      list.facts.Recheck(list.view.IdAt(0));
      QTRY_COMPARE_WITH_TIMEOUT(list.Cell(0, playlist::ColumnKind::Title), QStringLiteral("Day Song, longer"), SafetyMs);
      dir.write("tagged.mp3", taggedSong("Night Song"));
      list.view.resize(500, 1);
      QTest::qWait(100);
      list.view.resize(500, 300);
      QTRY_COMPARE_WITH_TIMEOUT(list.Cell(0, playlist::ColumnKind::Title), QStringLiteral("Night Song"), SafetyMs);
    }
    // A list over the same cache: every answer without reading a file.
    std::atomic<int> reads = 0;
    List again(cache, [&reads](const std::string&) {
      ++reads;
      return std::optional<SongFacts>();
    });
    again.commands.AddFiles(names);
    QTRY_COMPARE_WITH_TIMEOUT(again.Cell(0, playlist::ColumnKind::Title), QStringLiteral("Night Song"), SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(again.view.List().At(2).state, playlist::FactsState::Unreadable, SafetyMs);
    QCOMPARE(again.view.List().At(1).facts.lengthMs(), std::int64_t(2500));
    QCOMPARE(reads.load(), 0);
  }
};

int main(int argc, char** argv) {
  fixtures::PrepareTestEnvironment();
  QApplication app(argc, argv);
  ListFactsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "list_facts_test.moc"
