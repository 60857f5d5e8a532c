// The desktop's media controls in front of the window: status, the song's
// metadata and position, the commands and what they leave in the window.
// The sound goes to an output that the test renders block by block.
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <limits>

#include "MediaControls.h"
#include "MprisTrackList.h"
#include "PlayerFixtures.h"

using namespace fixtures;
using app::MediaControls;

namespace {

std::int64_t Microseconds(std::size_t frames) { return std::int64_t(frames) * 1'000'000 / 44100; }

struct Controlled : Player {
  using Player::Player;
  MediaControls controls{*form};

  QString Status() { return controls.Current().playbackStatus; }
  QVariantMap Metadata() { return controls.Current().metadata; }
  QString Title() { return Metadata().value(QStringLiteral("xesam:title")).toString(); }
  QString Url() { return Metadata().value(QStringLiteral("xesam:url")).toString(); }
  qlonglong Length() { return Metadata().value(QStringLiteral("mpris:length")).toLongLong(); }
  QString TrackId() { return Metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(); }
  QVariant Tag(const char* key) { return Metadata().value(QString::fromLatin1(key)); }
  // Runs a command of the controls, then list play's step after it.
  template <typename Command>
  void Send(Command command) {
    command();
    QCoreApplication::processEvents();
  }
};

QString UrlOf(const std::string& path) { return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))).toString(QUrl::FullyEncoded); }

}  // namespace

class MediaControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // A media key on a freshly loaded list: Play with no row selected plays
  // the list from its first row; status, metadata and the possible commands
  // follow play, next, pause, play and stop.
  void followsTheListThroughItsCommands() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 3000, 1);
    const Samples b = songs.Wav("b.wav", 40000, 2);
    const Samples c = songs.Wav("c.wav", 2000, 3);
    Controlled player({songs.Path("a.wav"), songs.Path("b.wav"), songs.Path("c.wav")});
    QCOMPARE(player.Selected(), -1);
    MediaControls::Properties start = player.controls.Current();
    QCOMPARE(start.playbackStatus, QStringLiteral("Stopped"));
    QVERIFY(start.metadata.isEmpty());
    QVERIFY(start.canPlay && !start.canPause && !start.canGoNext && !start.canGoPrevious);

    QSignalSpy changed(&player.controls, &MediaControls::changed);
    player.Send([&] { player.controls.Play(); });
    QVERIFY(player.ListPlay());
    QVERIFY(!changed.isEmpty());
    QCOMPARE(player.Status(), QStringLiteral("Playing"));
    QCOMPARE(player.Title(), QFile::decodeName(QByteArray::fromStdString(songs.Path("a.wav"))));
    QCOMPARE(player.Url(), UrlOf(songs.Path("a.wav")));
    QCOMPARE(player.Length(), Microseconds(3000));
    QCOMPARE(player.TrackId(), MediaControls::TrackPath(player.form->List().IdAt(0)));
    MediaControls::Properties first = player.controls.Current();
    QVERIFY(first.canPause && first.canGoNext && !first.canGoPrevious);

    // Between two songs of the list the status stays Playing.
    const QString firstTrack = player.TrackId();
    bool stoppedBetween = false;
    QVERIFY(player.HearUntil([&] {
      stoppedBetween = stoppedBetween || player.Status() == QStringLiteral("Stopped");
      return player.Selected() == 1;
    }));
    QVERIFY(!stoppedBetween);
    QCOMPARE(player.Title(), QFile::decodeName(QByteArray::fromStdString(songs.Path("b.wav"))));
    QCOMPARE(player.TrackId(), MediaControls::TrackPath(player.form->List().IdAt(1)));
    QVERIFY(player.TrackId() != firstTrack);
    QVERIFY(player.controls.Current().canGoPrevious);

    // The second song went on in the block where the first ended.
    const std::size_t second = player.heard.size() / 2 - 3000 + 1000;
    QVERIFY(player.Hear(1000));
    player.Send([&] { player.controls.Pause(); });
    QCOMPARE(player.Status(), QStringLiteral("Paused"));
    QCOMPARE(player.controls.PositionMicroseconds(), Microseconds(second));
    player.Send([&] { player.controls.Pause(); });  // already paused: no change
    QCOMPARE(player.Status(), QStringLiteral("Paused"));
    player.Send([&] { player.controls.PlayPause(); });
    QCOMPARE(player.Status(), QStringLiteral("Playing"));
    QVERIFY(player.Hear(500));
    QCOMPARE(player.controls.PositionMicroseconds(), Microseconds(second + 500));
    player.Send([&] { player.controls.Play(); });  // already playing: no change
    QVERIFY(player.Hear(500));

    player.Send([&] { player.controls.Next(); });
    QCOMPARE(player.Selected(), 2);
    QCOMPARE(player.Title(), QFile::decodeName(QByteArray::fromStdString(songs.Path("c.wav"))));
    QVERIFY(player.Hear(700));
    player.Send([&] { player.controls.Stop(); });
    QCOMPARE(player.Status(), QStringLiteral("Stopped"));
    QVERIFY(player.Metadata().isEmpty());
    QCOMPARE(player.controls.PositionMicroseconds(), 0);
    QVERIFY(!player.ListPlay());
    QVERIFY(player.heard == Join({a, Slice(b, 0, second + 1000), Slice(c, 0, 700)}));
  }

  // Pause and then Stop let the output go; Play from the controls starts a
  // song at once: the selected row, or the list when none is. List play
  // stopped that way does not come back after it.
  void playAfterPauseAndStop() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 3000, 1);
    const Samples b = songs.Wav("b.wav", 3000, 2);
    for (const ActionId start : {ActionId::Play, ActionId::PlayList})
    for (const int row : {1, -1}) {
      Controlled player({songs.Path("a.wav"), songs.Path("b.wav")});
      player.Select(0);
      QVERIFY(player.Run(start));
      QVERIFY(player.Hear(500));
      player.Send([&] { player.controls.PlayPause(); });
      QCOMPARE(player.Status(), QStringLiteral("Paused"));
      player.Send([&] { player.controls.Stop(); });
      QCOMPARE(player.Status(), QStringLiteral("Stopped"));
      player.Select(row);
      player.Send([&] { player.controls.PlayPause(); });
      QCOMPARE(player.Status(), QStringLiteral("Playing"));
      QVERIFY(player.HearListPlayToTheEnd());
      if (row == 1)
        QVERIFY(player.heard == Join({Slice(a, 0, 500), b}));
      else
        QVERIFY(player.heard == Join({Slice(a, 0, 500), a, b}));
    }
  }

  // A module's length is the module library's estimate of its playing
  // time; its title is the one shown. The address carries every byte of
  // the name.
  void moduleMetadata() {
    Songs songs;
    songs.Module("a song 100%.mod", "korvalen square");
    Controlled player({songs.Path("a song 100%.mod")});
    player.Send([&] { player.controls.Play(); });
    QCOMPARE(player.Title(), QStringLiteral("korvalen square"));
    QCOMPARE(player.Length(), 7'680'000);
    QVERIFY2(player.Url().endsWith(QStringLiteral("/a%20song%20100%25.mod")), qPrintable(player.Url()));
    QCOMPARE(QUrl(player.Url()).toLocalFile(), QFile::decodeName(QByteArray::fromStdString(songs.Path("a song 100%.mod"))));
  }

  // The song's tags: a module's artist from its own metadata, an MP3's
  // ID3v2 artists (a list), album and track number (an integer); none of
  // the keys for a WAV, nor for a module that names no artist. They follow
  // list play from song to song.
  void tagMetadata() {
    Songs songs;
    fixtures::writeModule(songs.Path("named.xm"), fixtures::tinyXm("xm song", "Xm Composer"));
    songs.Module("plain.mod", "korvalen square");
    songs.Wav("plain.wav", 3000, 1);
    std::vector<std::string> rows = {songs.Path("named.xm"), songs.Path("plain.mod"), songs.Path("plain.wav")};
    const bool mp3 = songs.Id3v2Mp3("tagged.mp3", 3000, "Tagged \u266b");
    if (mp3) rows.insert(rows.begin() + 1, songs.Path("tagged.mp3"));
    const QStringList keys = {QStringLiteral("xesam:artist"), QStringLiteral("xesam:album"),
                              QStringLiteral("xesam:trackNumber")};
    Controlled player(rows);
    // Which of the keys the metadata holds.
    auto has = [&](const QStringList& expected) {
      for (const QString& key : keys)
        if (player.Metadata().contains(key) != expected.contains(key)) return false;
      return true;
    };
    player.Send([&] { player.controls.Play(); });
    QCOMPARE(player.Title(), QStringLiteral("xm song"));
    QCOMPARE(player.Tag("xesam:artist").toStringList(), QStringList{QStringLiteral("Xm Composer")});
    QVERIFY(has({QStringLiteral("xesam:artist")}));
    if (mp3) {
      player.Send([&] { player.controls.Next(); });
      QCOMPARE(player.Title(), QStringLiteral("Tagged \u266b"));
      QCOMPARE(player.Tag("xesam:artist").toStringList(), (QStringList{QStringLiteral("Ann"), QStringLiteral("B\u00e9a")}));
      QCOMPARE(player.Tag("xesam:album").toString(), QStringLiteral("Tones"));
      QCOMPARE(player.Tag("xesam:trackNumber").metaType(), QMetaType::fromType<int>());
      QCOMPARE(player.Tag("xesam:trackNumber").toInt(), 2);
    }
    player.Send([&] { player.controls.Next(); });
    QCOMPARE(player.Title(), QStringLiteral("korvalen square"));
    QVERIFY(has({}));
    player.Send([&] { player.controls.Next(); });
    QCOMPARE(player.Title(), QFile::decodeName(QByteArray::fromStdString(songs.Path("plain.wav"))));
    QVERIFY(has({}));
    player.Send([&] { player.controls.Previous(); });
    player.Send([&] { player.controls.Previous(); });
    if (mp3) QCOMPARE(player.Tag("xesam:album").toString(), QStringLiteral("Tones"));
    player.Send([&] { player.controls.Stop(); });
    QVERIFY(player.Metadata().isEmpty());
  }

  // A file:// address becomes the last row and plays at once, also in the
  // middle of list play (which ends there) or a pause; other addresses are
  // refused and change nothing.
  void openUri() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 3000, 1);
    const Samples b = songs.Wav("b.wav", 3000, 2);
    const Samples c = songs.Wav("c.wav", 2500, 3);
    for (const bool paused : {false, true}) {
      Controlled player({songs.Path("a.wav"), songs.Path("b.wav")});
      QVERIFY(player.Run(ActionId::PlayList));
      QVERIFY(player.Hear(400));
      if (paused) QVERIFY(player.Run(ActionId::Pause));
      QVERIFY(!player.controls.OpenUri(QStringLiteral("http://example.org/c.wav")));
      QCOMPARE(player.form->List().Count(), 2);
      player.Send([&] { QVERIFY(player.controls.OpenUri(UrlOf(songs.Path("c.wav")))); });
      QCOMPARE(player.form->List().Count(), 3);
      QCOMPARE(player.Selected(), 2);
      QCOMPARE(player.Status(), QStringLiteral("Playing"));
      QVERIFY(!player.ListPlay());
      QVERIFY(player.HearListPlayToTheEnd());
      QVERIFY(player.heard == Join({Slice(a, 0, 400), c}));
    }
    // The path's own bytes: a name that is no UTF-8 (Latin-1 "café") plays;
    // a NUL, a query, another host are no file of this machine's.
    const std::string folder = songs.Path("a.wav").substr(0, songs.Path("a.wav").size() - 5);
    const std::string latin = folder + "caf\xE9.wav";
    fixtures::writeWav16(latin, 44100, 2, c);
    const QString latinAddress =
        QStringLiteral("file://") + QString::fromLatin1(QByteArray::fromStdString(latin).toPercentEncoding("/"));
    Controlled player(std::vector<std::string>{});
    for (const QString& refused : {QStringLiteral("file://") + QString::fromStdString(folder) + QStringLiteral("c.wav%00.mp3"),
                                   UrlOf(songs.Path("c.wav")) + QStringLiteral("?x=1"),
                                   QStringLiteral("file://elsewhere") + QString::fromStdString(folder) + QStringLiteral("c.wav")})
      QVERIFY2(!player.controls.OpenUri(refused), qPrintable(refused));
    QCOMPARE(player.form->List().Count(), 0);
    player.Send([&] { QVERIFY(player.controls.OpenUri(latinAddress)); });
    QCOMPARE(player.form->List().Count(), 1);
    QCOMPARE(playlist::FullPath(player.form->List().Row(0)), latin);
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == c);
  }

  // Offsets at the ends of the range any program on the bus may send: the
  // largest goes past the end, and the song ends as if played out (never
  // wrapping round to its start); the smallest goes to its start.
  void seekByExtremeOffsets() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 30000, 1);
    const Samples b = songs.Wav("b.wav", 3000, 2);
    Controlled player({songs.Path("a.wav"), songs.Path("b.wav")});
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.Hear(2000));
    player.Send([&] { player.controls.Seek(std::numeric_limits<std::int64_t>::min()); });
    QVERIFY(player.Hear(1000));
    QCOMPARE(player.controls.PositionMicroseconds(), Microseconds(1000));
    player.Send([&] { player.controls.Seek(std::numeric_limits<std::int64_t>::max()); });
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == Join({Slice(a, 0, 2000), Slice(a, 0, 1000), b}));
  }

  // Raise brings the window back from the tray; once the window has
  // closed, the controls show nothing and do nothing.
  void raiseAndClosedWindow() {
    Songs songs;
    songs.Wav("a.wav", 3000, 1);
    Controlled player({songs.Path("a.wav")});
    player.form->hide();
    player.controls.Raise();
    QVERIFY(player.form->isVisible());

    QSignalSpy quit(&player.controls, &MediaControls::quitRequested);
    player.controls.Quit();
    QCOMPARE(quit.count(), 1);
    player.form->close();
    player.Send([&] { player.controls.Play(); });
    QCOMPARE(player.Status(), QStringLiteral("Stopped"));
    QVERIFY(player.Metadata().isEmpty());
    player.controls.Quit();
    QCOMPARE(quit.count(), 1);
  }

  // A long list's rows read in bulk change no tracks: neither a replacement
  // of every track nor a signal per row goes out for them.
  void aLongListsFactsAreNotToldInBulk() {
    Controlled player(std::vector<std::string>{});
    app::MprisTrackList tracks(player.controls.ListModel(), [&] { return player.controls.CurrentTrack(); });
    QSignalSpy replaced(&tracks, &app::MprisTrackList::trackListReplaced);
    QSignalSpy factsChanged(&tracks, &app::MprisTrackList::trackMetadataChanged);
    std::vector<std::string> names;
    for (int i = 0; i < app::MprisTrackList::MostRowsReplacedForFacts + 100; ++i)
      names.push_back("/no/such/folder/" + std::to_string(i) + ".mp3");
    player.form->Commands().AddFiles(names);
    QTRY_COMPARE(replaced.count(), 1);  // the rows themselves
    const playlist::PlayList& list = player.form->List().List();
    QTRY_VERIFY_WITH_TIMEOUT([&] {
      for (int row = 0; row < list.Count(); ++row)
        if (list.At(row).state == playlist::FactsState::Unread) return false;
      return true;
    }(), 10000);
    QTest::qWait(2 * app::MprisTrackList::ReplaceIntervalMs);
    QCOMPARE(replaced.count(), 1);
    QCOMPARE(factsChanged.count(), 0);
  }

  // The track list follows the list's changes, each told once the event
  // loop is back: one row deleted, a sort, many rows deleted, a row's facts;
  // the song's row deleted leaves NoTrack as its track id.
  void trackListFollowsTheList() {
    Songs songs;
    for (const char* name : {"c.wav", "a.wav", "b.wav"}) songs.Wav(name, 40000, 1);
    Controlled player({songs.Path("c.wav"), songs.Path("a.wav"), songs.Path("b.wav")});
    app::MprisTrackList tracks(player.controls.ListModel(), [&] { return player.controls.CurrentTrack(); });
    QSignalSpy replaced(&tracks, &app::MprisTrackList::trackListReplaced);
    QSignalSpy removed(&tracks, &app::MprisTrackList::trackRemoved);
    QSignalSpy factsChanged(&tracks, &app::MprisTrackList::trackMetadataChanged);
    playlist::PlayListView& list = player.form->List();
    const auto track = [&](int row) { return MediaControls::TrackPath(list.IdAt(row)); };
    const auto paths = [](const QList<QDBusObjectPath>& list) {
      QStringList out;
      for (const QDBusObjectPath& path : list) out << path.path();
      return out;
    };
    const QString c = track(0), a = track(1), b = track(2);
    QCOMPARE(paths(tracks.Tracks()), (QStringList{c, a, b}));

    player.Send([&] { player.controls.GoTo(list.IdAt(1)); });
    QCOMPARE(player.TrackId(), a);
    list.SortRows([](const playlist::ListEntry& x, const playlist::ListEntry& y) {
      return x.item.EntryName.compare(y.item.EntryName);
    });
    QCOMPARE(paths(tracks.Tracks()), (QStringList{a, b, c}));
    QVERIFY(replaced.isEmpty());  // told once the loop is back
    QTRY_COMPARE(replaced.count(), 1);
    QCOMPARE(paths(replaced[0][0].value<QList<QDBusObjectPath>>()), (QStringList{a, b, c}));
    QCOMPARE(replaced[0][1].value<QDBusObjectPath>().path(), a);

    // What reading a row told, once per turn however often it changed (after
    // the window's own reading of the three files is done).
    QTRY_VERIFY_WITH_TIMEOUT([&] {
      for (int row = 0; row < list.Count(); ++row)
        if (list.List().At(row).state == playlist::FactsState::Unread) return false;
      return true;
    }(), 10000);
    QTest::qWait(50);
    factsChanged.clear();
    playlist::SongFacts facts{"Bee", "Ann, Bea", "Tones", 2500};
    player.controls.ListModel().SetFacts(list.IdAt(1), playlist::FactsState::Read, {"first", "", "", -1});
    player.controls.ListModel().SetFacts(list.IdAt(1), playlist::FactsState::Read, facts);
    QTRY_COMPARE(factsChanged.count(), 1);
    QCOMPARE(factsChanged[0][0].value<QDBusObjectPath>().path(), b);
    const QVariantMap told = factsChanged[0][1].toMap();
    QCOMPARE(told, tracks.MetadataOf({QDBusObjectPath(b)}).value(0));
    QCOMPARE(told.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Bee"));
    QCOMPARE(told.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Ann, Bea")});
    QCOMPARE(told.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Tones"));
    QCOMPARE(told.value(QStringLiteral("mpris:length")).toLongLong(), 2'500'000);
    QCOMPARE(told.value(QStringLiteral("xesam:url")).toString(), UrlOf(songs.Path("b.wav")));
    QVERIFY(!tracks.MetadataOf({QDBusObjectPath(a)}).value(0).contains(QStringLiteral("xesam:title")));  // not read

    // The row that plays deleted: its song plays on, named by no track.
    list.DeleteRow(0);
    QTRY_COMPARE(removed.count(), 1);
    QCOMPARE(removed[0][0].value<QDBusObjectPath>().path(), a);
    QCOMPARE(paths(tracks.Tracks()), (QStringList{b, c}));
    QCOMPARE(player.Status(), QStringLiteral("Playing"));
    QCOMPARE(player.TrackId(), MediaControls::NoTrack);
    QVERIFY(tracks.MetadataOf({QDBusObjectPath(a)}).isEmpty());

    // Many rows deleted at once: the list replaced, not a signal a row.
    std::vector<std::string> many(app::MprisTrackList::MostChangesTold + 1, songs.Path("a.wav"));
    player.form->Commands().AddFiles(many);
    QTRY_COMPARE(replaced.count(), 2);
    list.DeleteAll();
    QTRY_COMPARE(replaced.count(), 3);
    QCOMPARE(removed.count(), 1);
    QVERIFY(tracks.Tracks().isEmpty());
  }
};

KORVALEN_GUI_TEST_MAIN(MediaControlsTest)
#include "media_controls_test.moc"
