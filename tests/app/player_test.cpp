// The player as a user drives it through the window's actions: playing a row,
// list play, pause, stop, previous and next, Open & play, packages, the song
// display and the play timer. The sound goes to an output that the test
// renders block by block, so every test hears exactly what a device would
// have been given, and decides when it is heard.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <set>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "../support/PackageFixtures.h"
#include "PlayerFixtures.h"
#include "VolumeControl.h"

using namespace fixtures;

namespace {

const QString NoName = QStringLiteral("- this song has no name -");
const QString Unknown = QStringLiteral("- unknown file format -");

}  // namespace

class PlayerTest : public QObject {
  Q_OBJECT

 private slots:
  // Every row in list order, each whole and nothing between them; the
  // kind comes from the extension in any case; the display follows.
  void listPlayPlaysEveryRowInOrder() {
    Songs songs;
    const Samples one = songs.Wav("one.wav", 9001, 1);
    const Samples module = songs.Module("SONG.MOD", "korvalen square");
    const bool mp3 = songs.Mp3("tone.mp3", 30011);
    const Samples two = songs.Wav("two.wav", 7003, 2);
    std::vector<std::string> rows = {songs.Path("one.wav"), songs.Path("SONG.MOD")};
    if (mp3) rows.push_back(songs.Path("tone.mp3"));
    rows.push_back(songs.Path("two.wav"));
    const int count = int(rows.size());

    Player player(rows);
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.State().ListMode);
    QCOMPARE(player.Selected(), 0);
    QCOMPARE(player.Label(), QString::fromStdString(songs.Path("one.wav")));
    QCOMPARE(player.Progress("TotalProgress"), std::make_pair(1, count));

    QVERIFY(player.HearUntil([&] { return player.Label() == QStringLiteral("korvalen square"); }));
    QCOMPARE(player.Progress("TotalProgress"), std::make_pair(2, count));
    QCOMPARE(player.State().PlayKind, playback::SongKind::Module);
    if (mp3) {
      QVERIFY(player.HearUntil([&] { return player.Selected() == 2; }));
      QCOMPARE(player.Label(), NoName);
    }
    QVERIFY(player.HearListPlayToTheEnd());

    std::size_t at = 0;
    QVERIFY(Slice(player.heard, at, at + 9001) == one);
    at += 9001;
    QVERIFY(Slice(player.heard, at, at + module.size() / 2) == module);
    at += module.size() / 2;
    if (mp3) at += 30011;
    QCOMPARE(player.heard.size(), (at + 7003) * 2);
    QVERIFY(Slice(player.heard, at, at + 7003) == two);

    // The end: the last row stays selected with its name; list play is over.
    QCOMPARE(player.Selected(), count - 1);
    QCOMPARE(player.Label(), QString::fromStdString(songs.Path("two.wav")));
    QCOMPARE(player.Progress("TotalProgress"), std::make_pair(count, count));
    QVERIFY(!player.State().ListMode);
    QCOMPARE(player.State().ListIndex, 0);
    QVERIFY(!player.Enabled(ActionId::Stop));
    QVERIFY(!player.Enabled(ActionId::Pause));
  }

  // A row that does not open is passed over: the songs around it play whole
  // and back to back, no error box opens, and the row shows a warning
  // picture with the reason as its tool tip. The mark goes when the row
  // plays (its file came back), and with the rows when the list is cleared;
  // it is not saved with the list.
  void aRowThatDoesNotPlayIsPassedOverAndMarked() {
    Songs songs;
    const Samples one = songs.Wav("one.wav", 5003, 1);
    const Samples three = songs.Wav("three.wav", 5003, 3);
    const std::vector<std::string> rows = {songs.Path("one.wav"), songs.Path("gone.wav"), songs.Path("three.wav")};
    Player player(rows);
    playlist::PlayListView& list = player.form->List();
    const auto cell = [&list](int row, int column, int role) { return list.model()->index(row, column).data(role); };
    const auto icon = [&cell](int row) { return cell(row, 0, Qt::DecorationRole).value<QIcon>(); };
    const auto tip = [&cell](int row, int column) { return cell(row, column, Qt::ToolTipRole).toString(); };
    const QIcon picture = icon(1);
    const auto looksLike = [](const QIcon& icon, const QIcon& expected) {
      return icon.pixmap(16).toImage() == expected.pixmap(16).toImage();
    };
    const QIcon warning = list.style()->standardIcon(QStyle::SP_MessageBoxWarning);
    QVERIFY(!looksLike(picture, warning));

    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == Join({one, three}));
    QCOMPARE(player.Selected(), 2);
    QVERIFY(player.dialogs.messages.empty());
    QVERIFY(looksLike(icon(1), warning));
    for (int column = 0; column < list.model()->columnCount(); ++column)
      QCOMPARE(tip(1, column), QStringLiteral("No such file or directory"));
    for (const int row : {0, 2}) {
      QVERIFY(looksLike(icon(row), picture));
      QVERIFY(tip(row, 0).isEmpty());
    }
    QCOMPARE(list.Rows()[1].EntryName, "gone.wav");  // the row itself is unchanged

    // The file is back: Play on the row plays it, and its mark goes.
    const Samples back = songs.Wav("gone.wav", 3001, 2);
    player.Select(1);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(looksLike(icon(1), picture));
    QVERIFY(tip(1, 0).isEmpty());
    QVERIFY(player.HearUntil([&] { return !AnyChannelActive(player.State()); }));

    // Gone again and marked again; cleared with the list, and the rows added
    // anew show no mark.
    QVERIFY(QFile::remove(QString::fromStdString(songs.Path("gone.wav"))));
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.HearListPlayToTheEnd());
    QCOMPARE(tip(1, 0), QStringLiteral("No such file or directory"));
    QVERIFY(player.Run(ActionId::ClearList));
    QCOMPARE(list.Count(), 0);
    player.form->Commands().AddFiles(rows);
    QCOMPARE(list.Count(), 3);
    QVERIFY(looksLike(icon(1), picture));
    QVERIFY(tip(1, 0).isEmpty());
    QVERIFY(player.dialogs.messages.empty());
  }

  // Next during list play starts the next row at once; a double-click or
  // Enter on a row plays the list from that row on.
  void nextAndPlayFromHereDuringListPlay() {
    Songs songs;
    std::vector<Samples> s;
    std::vector<std::string> rows;
    for (int i = 0; i < 5; ++i) {
      std::string name = std::to_string(i) + ".wav";
      name.insert(0, "song");
      s.push_back(songs.Wav(name, 3001 + i, i));
      rows.push_back(songs.Path(name));
    }
    {
      Player player(rows);
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.HearUntil([&] { return player.Selected() == 2; }));
      QVERIFY(player.Hear(500));
      QCOMPARE(player.Progress("TotalProgress"), std::make_pair(3, 5));
      // The third song went on in the block where the second ended.
      const std::size_t third = player.heard.size() / 2 - s[0].size() / 2 - s[1].size() / 2;
      QVERIFY(third >= 500);
      QVERIFY(player.Run(ActionId::Next));
      QCOMPARE(player.Selected(), 3);
      QCOMPARE(player.Progress("TotalProgress"), std::make_pair(4, 5));
      QVERIFY(player.HearListPlayToTheEnd());
      QVERIFY(player.heard == Join({s[0], s[1], Slice(s[2], 0, third), s[3], s[4]}));
    }
    {
      Player player(rows);
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.Hear(300));
      playlist::PlayListView& list = player.form->List();
      list.SelectRow(3);
      emit list.doubleClicked(list.model()->index(3, 0));
      QCoreApplication::processEvents();
      QVERIFY(player.HearListPlayToTheEnd());
      QVERIFY(player.heard == Join({Slice(s[0], 0, 300), s[3], s[4]}));
    }
    {
      // Enter on a row, with nothing playing: the list from there.
      Player player(rows);
      playlist::PlayListView& list = player.form->List();
      list.SelectRow(2);
      list.setFocus();
      QTest::keyClick(&list, Qt::Key_Return);
      QVERIFY(player.HearListPlayToTheEnd());
      QVERIFY(player.heard == Join({s[2], s[3], s[4]}));
    }
    {
      // Rows are taken by position: a row deleted during list play is not
      // played, and the total bar counts the rows left.
      Player player(rows);
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.Hear(300));
      player.Select(1);
      QVERIFY(player.Run(ActionId::Del));
      QCOMPARE(player.Progress("TotalProgress"), std::make_pair(1, 4));
      QVERIFY(player.HearListPlayToTheEnd());
      QVERIFY(player.heard == Join({s[0], s[2], s[3], s[4]}));
    }
  }

  // The song name for each kind, and what a row that does not play leaves.
  void songNames() {
    Songs songs;
    songs.Module("named.mod", "korvalen square");
    songs.Module("NAMELESS.MOD", "");
    songs.Wav("Loud.WAV", 1000, 1);
    const bool mp3 = songs.Mp3("tone.mp3", 2000);
    songs.TaggedMp3("Tagged.MP3", 2000, "Caf\xe9 au lait  ");
    songs.TaggedMp3("untitled.mp3", 2000, "");
    fixtures::WriteBytes(QString::fromStdString(songs.Path("x.xyz")), QByteArray(4000, 'x'));
    std::vector<std::string> rows = {songs.Path("named.mod"), songs.Path("NAMELESS.MOD"), songs.Path("Loud.WAV"),
                                     songs.Path("x.xyz")};
    if (mp3) {
      rows.push_back(songs.Path("tone.mp3"));
      rows.push_back(songs.Path("Tagged.MP3"));
      rows.push_back(songs.Path("untitled.mp3"));
    }
    Player player(rows);

    // An MP3 shows its tag's title (trimmed, from Latin-1); a tag whose title
    // is empty names no song.
    const QString expected[] = {QStringLiteral("korvalen square"),
                                NoName,
                                QString::fromStdString(songs.Path("Loud.WAV")),
                                Unknown,
                                NoName,
                                QStringLiteral("Caf\u00e9 au lait"),
                                NoName};
    using playback::SongKind;
    const SongKind kinds[] = {SongKind::Module, SongKind::Module, SongKind::Stream, SongKind::Stream,
                              SongKind::Stream, SongKind::Stream, SongKind::Stream};
    for (int row = 0; row < int(rows.size()); ++row) {
      player.Select(row);
      QVERIFY(player.Run(ActionId::Play));
      QCOMPARE(player.Label(), expected[row]);
      QCOMPARE(player.State().PlayKind, kinds[row]);  // an unknown kind keeps the last one
      QCOMPARE(player.Enabled(ActionId::Stop), expected[row] != Unknown);
    }
  }

  // Pause holds the song and does not toggle; Play resumes it where it was;
  // Play list while paused only resumes. Stop lets a held output go, so
  // Pause, Stop, Play plays the row.
  void pauseStopAndPlay() {
    Songs songs;
    const Samples module = songs.Module("song.mod", "korvalen square");
    Player player({songs.Path("song.mod")});
    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(2000));
    QVERIFY(player.Run(ActionId::Pause));
    QVERIFY(player.Run(ActionId::Pause));
    QVERIFY(player.State().Paused);
    QVERIFY(player.output->paused());
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(!player.output->paused());
    QVERIFY(player.Hear(1000));
    QVERIFY(player.heard == Slice(module, 0, 3000));

    QVERIFY(player.Run(ActionId::Pause));
    QVERIFY(player.Run(ActionId::PlayList));  // resumes; no list play
    QVERIFY(!player.ListPlay());
    QVERIFY(!player.State().Paused);

    QVERIFY(player.Run(ActionId::Pause));
    QVERIFY(player.Run(ActionId::Stop));  // a paused channel is still active
    QCOMPARE(player.Label(), NoName);
    QCOMPARE(player.Progress("SongProgress").first, 0);
    QCOMPARE(player.Progress("TotalProgress").first, 0);
    QVERIFY(!player.State().Paused);
    QVERIFY(!player.output->paused());
    player.heard.clear();
    QVERIFY(player.Run(ActionId::Play));  // opens the row
    QCOMPARE(player.Label(), QStringLiteral("korvalen square"));
    QVERIFY(AnyChannelActive(player.State()));
    QVERIFY(player.Hear(1000));
    QVERIFY(player.heard == Slice(module, 0, 1000));
  }

  // Previous and Next while paused play the neighbour from its first sample,
  // in list play too, which goes on; Pause, Stop, Next likewise.
  void skipWhilePaused() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 5001, 1), b = songs.Wav("b.wav", 5002, 2), c = songs.Wav("c.wav", 5003, 3);
    for (const bool list : {false, true}) {
      Player player({songs.Path("a.wav"), songs.Path("b.wav"), songs.Path("c.wav")});
      player.Select(0);
      QVERIFY(player.Run(list ? ActionId::PlayList : ActionId::Play));
      QVERIFY(player.Hear(700));
      QVERIFY(player.Run(ActionId::Pause));
      QVERIFY(player.Run(ActionId::Next));
      QCOMPARE(player.Selected(), 1);
      QVERIFY(!player.State().Paused);
      QCOMPARE(player.ListPlay(), list);
      QCOMPARE(player.Control().CurrentStatus(), app::PlayerControl::Status::Playing);
      QVERIFY(player.Hear(300));
      QVERIFY(player.Run(ActionId::Pause));
      QVERIFY(player.Run(ActionId::Stop));
      QVERIFY(player.Run(ActionId::Next));
      QCOMPARE(player.Selected(), 2);
      QVERIFY(player.HearListPlayToTheEnd());
      QVERIFY(player.heard == Join({Slice(a, 0, 700), Slice(b, 0, 300), c}));
    }
  }

  // Outside list play, previous and next play the neighbouring row.
  // The play modes as heard: the list round again without a gap; shuffled,
  // every row once a pass, the list's order kept, and Previous back through
  // the rows heard; the song again; and stop after the song, once.
  void playModesAsHeard() {
    Songs songs;
    std::vector<Samples> s;
    std::vector<std::string> rows;
    for (int i = 0; i < 4; ++i) {
      const std::string name = "mode" + std::to_string(i) + ".wav";
      s.push_back(songs.Wav(name, 2001 + 301 * i, i + 20));
      rows.push_back(songs.Path(name));
    }
    using playback::Repeat;
    // Which songs were heard, whole and in turn, from the start of `heard`;
    // the last one may be in part.
    const auto songsHeard = [&](const Samples& heard) {
      std::vector<int> order;
      std::size_t at = 0;
      while (at < heard.size()) {
        int song = -1;
        for (int i = 0; i < 4; ++i)
          if (heard[at] == s[std::size_t(i)][0] && heard[at + 1] == s[std::size_t(i)][1]) song = i;
        if (song < 0) return std::vector<int>{-1};  // no song's start: a gap or a cut
        const Samples& whole = s[std::size_t(song)];
        const std::size_t n = std::min(whole.size(), heard.size() - at);
        if (!std::equal(whole.begin(), whole.begin() + std::ptrdiff_t(n), heard.begin() + std::ptrdiff_t(at)))
          return std::vector<int>{-1};
        order.push_back(song);
        at += n;
      }
      return order;
    };
    std::size_t all = 0;
    for (const Samples& song : s) all += song.size() / 2;
    {
      Player player(rows);
      player.form->Player().SetPlayMode({Repeat::List, false});
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.Hear(2 * all + 100));
      QCOMPARE(songsHeard(player.heard), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
    }
    {
      Player player(rows);
      player.form->Player().SetPlayMode({Repeat::List, true});
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.Hear(2 * all + 100));
      const std::vector<int> heard = songsHeard(player.heard);
      QVERIFY(heard.size() >= 8 && heard[0] >= 0);
      QCOMPARE(std::set<int>(heard.begin(), heard.begin() + 4), (std::set<int>{0, 1, 2, 3}));
      QCOMPARE(std::set<int>(heard.begin() + 4, heard.begin() + 8), (std::set<int>{0, 1, 2, 3}));
      QVERIFY(heard[3] != heard[4]);
      for (int row = 0; row < 4; ++row) QCOMPARE(playlist::FullPath(player.form->List().Row(row)), rows[std::size_t(row)]);
      // Previous goes back to the song heard before this one.
      const int now = player.Selected();
      QVERIFY(player.Run(ActionId::Prev));
      QCOMPARE(player.Selected(), heard[heard.size() - 2]);
      QVERIFY(player.Run(ActionId::Next));
      QCOMPARE(player.Selected(), now);
    }
    {
      Player player(rows);
      player.form->Player().SetPlayMode({Repeat::Song, false});
      player.Select(1);
      QVERIFY(player.Run(ActionId::Play));
      QVERIFY(player.Hear(3 * s[1].size() / 2));
      QCOMPARE(songsHeard(player.heard), (std::vector<int>{1, 1, 1}));
      QVERIFY(!player.ListPlay());
    }
    {
      Player player(rows);
      QSignalSpy told(&player.form->Player(), &app::PlayerControl::playModeChanged);
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.Hear(100));
      player.form->Player().SetStopAfterCurrent(true);
      QVERIFY(player.HearUntil([&] { return !player.ListPlay(); }));
      QVERIFY(player.Hear(0));
      QCOMPARE(songsHeard(player.heard), (std::vector<int>{0}));
      QVERIFY(!player.form->Player().StopAfterCurrent());
      QCOMPARE(told.count(), 2);  // set, then used up
      // Once: list play goes on through the list the next time.
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.HearListPlayToTheEnd());
      QCOMPARE(songsHeard(player.heard), (std::vector<int>{0, 0, 1, 2, 3}));
    }
  }

  // Enter in the list's filter plays the first row shown, once: the list
  // under the field does not take the key as well.
  void enterInTheFilterPlaysTheFirstRowShownOnce() {
    Songs songs;
    const Samples a = songs.Wav("apple.wav", 3001, 31);
    const Samples b = songs.Wav("berry.wav", 3002, 32);
    const Samples c = songs.Wav("cherry.wav", 3003, 33);
    Player player({songs.Path("apple.wav"), songs.Path("berry.wav"), songs.Path("cherry.wav")});
    playlist::PlayListView& list = player.form->List();
    list.OpenFilter();
    auto* field = list.findChild<QLineEdit*>(QStringLiteral("ListFilter"));
    QVERIFY(field && field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("berry"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(list.Count(), 1);
    QVERIFY(!player.ListPlay());
    QVERIFY(player.HearUntil([&] { return !AnyChannelActive(player.State()); }));
    QVERIFY(player.heard == b);
    // With a song held by Pause, Enter plays the row found, not the held one.
    list.ClearFilter();
    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(100));
    QVERIFY(player.Run(ActionId::Pause));
    list.OpenFilter();
    QTest::keyClicks(field, QStringLiteral("cherry"));
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(player.HearUntil([&] { return !AnyChannelActive(player.State()); }));
    QVERIFY(player.heard == Join({b, Slice(a, 0, 100), c}));
  }

  void prevAndNextOutsideListPlay() {
    Songs songs;
    songs.Module("a.mod", "first");
    songs.Module("b.mod", "second");
    Player player({songs.Path("a.mod"), songs.Path("b.mod")});
    player.Select(0);
    QVERIFY(!player.Enabled(ActionId::Prev));
    QVERIFY(player.Run(ActionId::Next));
    QCOMPARE(player.Selected(), 1);
    QCOMPARE(player.Label(), QStringLiteral("second"));
    QVERIFY(!player.Run(ActionId::Next));  // no row after the last
    QVERIFY(player.Run(ActionId::Prev));
    QCOMPARE(player.Selected(), 0);
    QCOMPARE(player.Label(), QStringLiteral("first"));
    QVERIFY(!player.ListPlay());
  }

  // Open & play: three files play in order; a list file with one entry
  // plays that entry; Cancel leaves the list alone.
  void openAndPlay() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 2001, 1), b = songs.Wav("b.wav", 2002, 2), c = songs.Wav("c.wav", 2003, 3);
    fixtures::WriteBytes(QString::fromStdString(songs.Path("one.m3u")),
                         QByteArray::fromStdString(songs.Path("b.wav") + "\r\n"));
    Player player({songs.Path("c.wav")});
    const auto chosen = [&](std::initializer_list<const char*> names) {
      QStringList answer;
      for (const char* name : names) answer << QString::fromStdString(songs.Path(name));
      player.dialogs.fileAnswers.push_back(answer);
    };
    chosen({"a.wav", "b.wav", "c.wav"});
    QVERIFY(player.Run(ActionId::OpenPlay));
    QCOMPARE(player.form->List().Count(), 3);
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == Join({a, b, c}));

    player.heard.clear();
    chosen({"one.m3u"});
    QVERIFY(player.Run(ActionId::OpenPlay));
    QCOMPARE(player.form->List().Count(), 1);
    QCOMPARE(player.Label(), QString::fromStdString(songs.Path("b.wav")));
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == b);

    QVERIFY(player.Run(ActionId::OpenPlay));  // no answer: cancelled
    QCOMPARE(player.form->List().Count(), 1);

    // One file chosen during list play: list play ends before it plays, so
    // the total bar follows the song and the row stays selected at its end.
    player.heard.clear();
    chosen({"a.wav", "b.wav", "c.wav"});
    QVERIFY(player.Run(ActionId::OpenPlay));
    QVERIFY(player.Hear(700));
    chosen({"c.wav"});
    QVERIFY(player.Run(ActionId::OpenPlay));
    QVERIFY(!player.ListPlay());
    QCOMPARE(player.Progress("TotalProgress").second, 2003 * 4);
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == Join({Slice(a, 0, 700), c}));
    QCOMPARE(player.Selected(), 0);
    QCOMPARE(player.Progress("TotalProgress"), std::make_pair(2003 * 4, 2003 * 4));
  }

  // A package's module is extracted into a private folder, loaded, deleted,
  // and played whole; the folder goes when the window closes. A broken
  // package reaches the error box.
  void packagePlaysItsModule() {
    Songs songs;
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    fixtures::PackageLayout layout;
    layout.module = fixtures::tinyMod("in the package");
    const fixtures::Package package = fixtures::buildPackage(layout);
    fixtures::writeModule(songs.Path("Game.UMX"), package.bytes);
    fixtures::Package broken = package;
    fixtures::setLE32(broken.bytes, fixtures::PackageImportOffsetAt, std::uint32_t(broken.bytes.size() + 100));
    fixtures::writeModule(songs.Path("broken.umx"), broken.bytes);
    fixtures::PackageLayout strange = layout;
    strange.names[0] = "abc";  // no format's extension: the module is told by its content
    fixtures::writeModule(songs.Path("strange.umx"), fixtures::buildPackage(strange).bytes);

    Player player({songs.Path("Game.UMX"), songs.Path("broken.umx"), songs.Path("strange.umx")});
    qputenv("TMPDIR", oldTmp);
    const std::filesystem::path folder = player.State().TempDir;
    QCOMPARE(folder.parent_path().parent_path().string(), QFile::encodeName(tmp.path()).toStdString());
    struct stat info {};
    QCOMPARE(::stat(folder.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);

    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QCOMPARE(player.Label(), QStringLiteral("in the package"));
    QVERIFY(std::filesystem::is_empty(folder));  // the module is in the layer's memory
    QVERIFY(player.HearUntil([&] { return !AnyChannelActive(player.State()); }));
    QVERIFY(player.heard == fixtures::LibopenmptRendering(layout.module));

    player.Select(1);
    QVERIFY(player.Run(ActionId::Play));
    QCOMPARE(player.dialogs.messages.size(), std::size_t(1));
    QCOMPARE(player.dialogs.messages[0].text, QStringLiteral("Stream read error."));

    // The extracted file goes once the song is open, not when the window
    // closes.
    player.Select(2);
    QVERIFY(player.Run(ActionId::Play));
    QCOMPARE(player.Label(), QStringLiteral("in the package"));
    QVERIFY(std::filesystem::is_empty(folder));

    player.form->close();
    QVERIFY(!std::filesystem::exists(folder));
    QVERIFY(std::filesystem::is_empty(tmp.path().toStdString()));
  }

  // The play timer: the song bar follows what is heard (bytes of a stream,
  // orders of a module), the total bar mirrors it outside list play, the
  // meters show the level and freeze while paused. When nothing plays the
  // meters are 0 and no timer runs.
  void playTimer() {
    Songs songs;
    songs.Wav("one.wav", 44100, 1);
    songs.Module("song.mod", "korvalen square");
    Player player({songs.Path("one.wav"), songs.Path("song.mod")});
    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Control().PlayTimerActive());
    QVERIFY(player.Hear(4410));
    QTRY_COMPARE(player.Progress("SongProgress"), std::make_pair(4410 * 4, 44100 * 4));
    QCOMPARE(player.Progress("TotalProgress"), player.Progress("SongProgress"));
    QTRY_VERIFY(player.Bar("LeftChannel").value() > 0 && player.Bar("RightChannel").value() > 0);

    QVERIFY(player.Run(ActionId::Pause));
    const int left = player.Bar("LeftChannel").value();
    QVERIFY(!player.Control().PlayTimerActive());
    QCOMPARE(player.Bar("LeftChannel").value(), left);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Control().PlayTimerActive());
    QVERIFY(player.HearUntil([&] { return !player.Control().PlayTimerActive(); }));  // the song's end
    QVERIFY(!AnyChannelActive(player.State()));
    QCOMPARE(player.Progress("SongProgress"), std::make_pair(44100 * 4, 44100 * 4));
    QCOMPARE(player.Bar("LeftChannel").value(), 0);
    QCOMPARE(player.Bar("RightChannel").value(), 0);
    QVERIFY(!player.Control().PlayTimerActive());
    // The session is written once more after the end; then nothing runs.
    QTRY_VERIFY(!player.form->findChild<QTimer*>(QStringLiteral("SessionWriteTimer"))->isActive());
    for (const QTimer* timer : player.form->findChildren<QTimer*>())
      QVERIFY2(!timer->isActive(), qPrintable(timer->objectName()));

    // A module: the order being heard, counted from 1, of the orders.
    player.Select(1);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(1000));
    QTRY_COMPARE(player.Progress("SongProgress"), std::make_pair(1, 2));
    QVERIFY(player.Hear(44100 * 5));  // into the second pattern
    QTRY_COMPARE(player.Progress("SongProgress"), std::make_pair(2, 2));
  }

  // Away in the tray or minimised, nobody sees the bars: the play timer
  // rests while the song plays on, and the bars keep what they showed. Back
  // on screen, they show where the song is at once, before any tick.
  void thePlayTimerRestsWhileTheWindowIsAway() {
    Songs songs;
    songs.Wav("one.wav", 88200, 1);
    Player player({songs.Path("one.wav")});
    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(4410));
    QTRY_COMPARE(player.Progress("SongProgress"), std::make_pair(4410 * 4, 88200 * 4));
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"tray", [&] { player.form->HideToTray(); }},
        {"minimised", [&] { player.form->showMinimized(); }},
    };
    int heard = 4410;
    for (const auto& [way, goAway] : ways) {
      goAway();
      QCoreApplication::processEvents();
      QVERIFY2(!player.Control().PlayTimerActive(), way);
      const auto shown = player.Progress("SongProgress");
      QVERIFY(player.Hear(4410));
      heard += 4410;
      QCoreApplication::processEvents();
      QCOMPARE(player.Progress("SongProgress"), shown);
      player.form->BringToFront();
      QVERIFY2(player.Control().PlayTimerActive(), way);
      QCOMPARE(player.Progress("SongProgress"), std::make_pair(heard * 4, 88200 * 4));
    }
  }

  // Save song copies the song that plays (a package's module, extracted
  // again and removed again), keeping its time; onto itself it fails and the
  // song stays whole. Goto folder opens the row's folder as a file address.
  void entryActions() {
    Songs songs;
    if (!songs.Mp3("one.mp3", 44100)) QSKIP("lame is not installed: no MP3");
    QTemporaryDir tmp, out;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    fixtures::PackageLayout layout;
    layout.module = fixtures::tinyMod("in the package");
    fixtures::writeModule(songs.Path("Game.UMX"), fixtures::buildPackage(layout).bytes);
    Player player({songs.Path("one.mp3"), songs.Path("Game.UMX")});
    qputenv("TMPDIR", oldTmp);
    const std::string folder = player.State().TempDir;
    const auto outPath = [&](const char* name) { return out.filePath(QString::fromLatin1(name)); };
    QVERIFY(!player.Enabled(ActionId::SaveFile));  // nothing plays

    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    player.dialogs.fileAnswers = {{outPath("copy.mp3")}, {QString::fromStdString(songs.Path("one.mp3"))}};
    QVERIFY(player.Run(ActionId::SaveFile));
    const app::FileDialogOptions& asked = player.dialogs.fileRequests.back();
    QCOMPARE(asked.fileName, QString::fromStdString(songs.Path("one.mp3")));
    QCOMPARE(asked.filter, QStringLiteral("*.mp3 (*.mp3)"));
    QCOMPARE(fixtures::ReadAll(outPath("copy.mp3")), fixtures::ReadAll(QString::fromStdString(songs.Path("one.mp3"))));
    QCOMPARE(QFileInfo(outPath("copy.mp3")).lastModified(), QFileInfo(QString::fromStdString(songs.Path("one.mp3"))).lastModified());
    const QByteArray before = fixtures::ReadAll(QString::fromStdString(songs.Path("one.mp3")));
    QVERIFY(player.Run(ActionId::SaveFile));  // onto itself
    QCOMPARE(player.dialogs.messages.back().text,
             QStringLiteral("Cannot create file %1.").arg(QString::fromStdString(songs.Path("one.mp3"))));
    QCOMPARE(fixtures::ReadAll(QString::fromStdString(songs.Path("one.mp3"))), before);

    player.Select(1);
    QVERIFY(player.Run(ActionId::Play));
    player.dialogs.fileAnswers = {{outPath("new/folder/")}, {}};
    QVERIFY(player.Run(ActionId::SaveFile));
    QCOMPARE(player.dialogs.fileRequests.back().fileName, QString::fromStdString(folder + "game.mod"));
    QCOMPARE(player.dialogs.fileRequests.back().filter, QStringLiteral("*.mod (*.mod)"));
    const QByteArray module(reinterpret_cast<const char*>(layout.module.data()), qsizetype(layout.module.size()));
    QCOMPARE(fixtures::ReadAll(outPath("new/folder/game.mod")), module);
    QVERIFY(std::filesystem::is_empty(folder));
    QVERIFY(player.Run(ActionId::SaveFile));  // cancelled
    QVERIFY(std::filesystem::is_empty(folder));

    QVERIFY(player.Run(ActionId::Goto));
    QCOMPARE(player.dialogs.openedUrls.back(),
             QUrl::fromLocalFile(QFileInfo(QString::fromStdString(songs.Path("Game.UMX"))).path()));
  }

  // Closing the window stops the song, resets the display and ends list
  // play, also a paused one.
  // The song bar: a click moves the song there (a stream to its frame, a
  // module to the order the bar shows there); Alt+Right and Alt+Left step
  // five seconds, to the start at the least; a seek while paused moves the
  // bar and keeps the pause; what is heard next starts at the target.
  void seekFromTheBarAndTheKeys() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 44100 * 12, 1);
    songs.Module("song.mod", "korvalen square");
    Player player({songs.Path("a.wav"), songs.Path("song.mod")});
    QVERIFY(QTest::qWaitForWindowActive(player.form.get()));  // window shortcuts need it
    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(3000));
    const auto hearFrom = [&](std::size_t frame) {
      const SND_HANDLE channel = player.Control().Controller().PlayingChannel();
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (SND_ChannelIsSeeking(channel) != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      player.heard.clear();
      return player.Hear(2000) && player.heard == Slice(a, frame, frame + 2000);
    };
    QProgressBar& bar = player.Bar("SongProgress");
    const int x = bar.width() * 3 / 4;
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(x, bar.height() / 2));
    const std::size_t clicked = std::size_t(std::llround(double(x) / bar.width() * 44100 * 12));
    QCOMPARE(player.Control().Controller().PositionFrames(), clicked);
    QCOMPARE(player.Progress("SongProgress").first, int(clicked * 4));
    QVERIFY(hearFrom(clicked));

    QVERIFY(player.Run(ActionId::Pause));
    QTest::keyClick(player.form.get(), Qt::Key_Left, Qt::AltModifier);
    const std::size_t back = clicked + 2000 - 5 * 44100;
    QCOMPARE(player.Control().Controller().PositionFrames(), back);
    QCOMPARE(player.Progress("SongProgress").first, int(back * 4));
    QVERIFY(player.State().Paused);
    QVERIFY(player.output->paused());
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(hearFrom(back));
    for (int i = 0; i < 3; ++i) QTest::keyClick(player.form.get(), Qt::Key_Left, Qt::AltModifier);
    QVERIFY(hearFrom(0));

    // The module: the bar counts its two orders; a click on the second half
    // plays the second order.
    player.Select(1);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(1000));
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(bar.width() * 3 / 4, bar.height() / 2));
    QCOMPARE(player.Progress("SongProgress"), std::make_pair(2, 2));
    QCOMPARE(SND_ChannelGetPosition(player.Control().Controller().PlayingChannel()) & 0xFFFF, 1u);
  }

  // The volume: Alt+Up and Alt+Down, the mouse wheel over the meters and
  // the tray menu's levels set it; the layer's gain is the cube of the
  // level; what is heard is scaled by it.
  void volumeFromKeysWheelAndMenu() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 20000, 1);
    Player player({songs.Path("a.wav")});
    QVERIFY(QTest::qWaitForWindowActive(player.form.get()));  // window shortcuts need it
    app::VolumeControl& volume = player.form->Volume();
    volume.SetLevel(1.0);
    QTest::keyClick(player.form.get(), Qt::Key_Down, Qt::AltModifier);
    QCOMPARE(volume.Level(), 0.95);
    QCOMPARE(SND_GetVolume(), std::round(0.95 * 0.95 * 0.95 * 65536) / 65536);
    QTest::keyClick(player.form.get(), Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(player.form.get(), Qt::Key_Up, Qt::AltModifier);  // no further than full
    QCOMPARE(volume.Level(), 1.0);

    QProgressBar& meter = player.Bar("LeftChannel");
    const QPoint at(meter.width() / 2, meter.height() / 2);
    QWheelEvent down(at, meter.mapToGlobal(at), {}, {0, -240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&meter, &down);
    QCOMPARE(volume.Level(), 0.9);
    QWheelEvent fine(at, meter.mapToGlobal(at), {}, {0, 60}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&meter, &fine);
    QCOMPARE(volume.Level(), 0.9);  // half a notch
    QCoreApplication::sendEvent(&meter, &fine);
    QCOMPARE(volume.Level(), 0.95);

    auto* menu = player.form->findChild<QMenu*>(QStringLiteral("VolumeMenu"));
    QVERIFY(menu);
    QAction* half = nullptr;
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("50 %")) half = action;
    QVERIFY(half);
    half->trigger();
    QCOMPARE(volume.Level(), 0.5);
    QCOMPARE(SND_GetVolume(), 0.125);

    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(5000));
    Samples scaled;
    for (std::size_t i = 0; i < 10000; ++i) scaled.push_back(std::int16_t((a[i] * 8192 + 32768) >> 16));
    QVERIFY(player.heard == scaled);
  }

  // The song bar writes the time heard and the song's length, the total bar
  // in list play the row and the rows, and the list's length once it is
  // given; nothing while no song plays.
  void timeOnTheBars() {
    Songs songs;
    songs.Wav("one.wav", 44100 * 3, 1);
    songs.Wav("two.wav", 44100, 2);
    Player player({songs.Path("one.wav"), songs.Path("two.wav")});
    QCOMPARE(player.Bar("SongProgress").text(), QString());
    QCOMPARE(player.Bar("TotalProgress").text(), QString());
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.Hear(44100 + 4410));
    QTRY_COMPARE(player.Bar("SongProgress").text(), QStringLiteral("0:01 / 0:03"));
    QCOMPARE(player.Bar("TotalProgress").text(), QStringLiteral("1 / 2"));
    player.form->Player().SetListLength(2'890'000);
    QCOMPARE(player.Bar("TotalProgress").text(), QStringLiteral("1 / 2 \u00b7 48:10"));
    QVERIFY(player.Run(ActionId::Next));
    QVERIFY(player.Hear(100));
    QTRY_COMPARE(player.Bar("TotalProgress").text(), QStringLiteral("2 / 2 \u00b7 48:10"));
    QCOMPARE(player.Bar("SongProgress").text(), QStringLiteral("0:00 / 0:01"));
    QVERIFY(player.Run(ActionId::Stop));
    QCOMPARE(player.Bar("SongProgress").text(), QString());
    QCOMPARE(player.Bar("TotalProgress").text(), QString());

    // Outside list play the total bar writes nothing.
    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QCOMPARE(player.Bar("SongProgress").text(), QStringLiteral("0:00 / 0:03"));
    QCOMPARE(player.Bar("TotalProgress").text(), QString());
  }

  // The tray icon: the middle button pauses and resumes as Pause and Play
  // do; the wheel steps the volume; the tool tip names the song and its
  // time, and is asked for again once a second only while the icon is
  // shown and a song plays.
  void trayIconPausesResumesAndSteps() {
    Songs songs;
    songs.Wav("one.wav", 44100 * 3, 1);
    Player player({songs.Path("one.wav")});
    auto* icon = player.form->findChild<QSystemTrayIcon*>();
    QVERIFY(icon);
    auto* hintTimer = player.form->findChild<QTimer*>(QStringLiteral("Hint_Timer"));
    QVERIFY(hintTimer);
    const QString idleHint = icon->toolTip();
    QCOMPARE(idleHint, app::ApplicationTitle);
    emit icon->activated(QSystemTrayIcon::MiddleClick);  // nothing plays: nothing happens
    QCOMPARE(player.Control().CurrentStatus(), app::PlayerControl::Status::Stopped);

    player.Select(0);
    QVERIFY(player.Run(ActionId::Play));
    QVERIFY(player.Hear(44100 + 100));
    QVERIFY(icon->toolTip().startsWith(QString::fromStdString(player.State().SongName) + u'\n'));
    QVERIFY(!hintTimer->isActive());  // the icon is not shown
    player.form->HideToTray();
    QVERIFY(hintTimer->isActive());
    QTRY_VERIFY(icon->toolTip().endsWith(QStringLiteral("\n0:01 / 0:03")));

    emit icon->activated(QSystemTrayIcon::MiddleClick);
    QCOMPARE(player.Control().CurrentStatus(), app::PlayerControl::Status::Paused);
    QVERIFY(!hintTimer->isActive());
    emit icon->activated(QSystemTrayIcon::MiddleClick);
    QCOMPARE(player.Control().CurrentStatus(), app::PlayerControl::Status::Playing);
    QVERIFY(hintTimer->isActive());

    app::VolumeControl& volume = player.form->Volume();
    volume.SetLevel(0.5);
    QWheelEvent up({}, {}, {}, {0, 240}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(icon, &up);
    QCOMPARE(volume.Level(), 0.6);
    QWheelEvent down({}, {}, {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(icon, &down);
    QCOMPARE(volume.Level(), 0.55);

    QVERIFY(player.Run(ActionId::Stop));
    QCOMPARE(icon->toolTip(), idleHint);
    QVERIFY(!hintTimer->isActive());
  }

  void closingStopsEverything() {
    Songs songs;
    songs.Wav("one.wav", 44100, 1);
    songs.Wav("two.wav", 44100, 2);
    Player player({songs.Path("one.wav"), songs.Path("two.wav")});
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.Hear(1000));
    QVERIFY(player.Run(ActionId::Pause));
    player.form->close();
    QVERIFY(player.form->IsClosed());
    QVERIFY(!player.ListPlay());
    QVERIFY(!player.State().ListMode);
    QCOMPARE(player.Label(), NoName);
    QCOMPARE(player.Progress("SongProgress").first, 0);
    QCOMPARE(player.Progress("TotalProgress").first, 0);
    QCOMPARE(player.State().MusicHandle, 0u);
    QCOMPARE(player.State().StreamHandle, 0u);
  }
};

KORVALEN_GUI_TEST_MAIN(PlayerTest)
#include "player_test.moc"
