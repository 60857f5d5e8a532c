// The notification of each song that starts, sent to a notification server
// of the test's own on a bus of the test's own: what it shows, when it goes
// (a song's start, not a resume or a seek), that each one replaces the
// last, and that the player goes on without a bus or a server. The sound
// goes to an output that the test renders block by block.
#include <QAction>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "FakeNotifications.h"
#include "MediaControls.h"
#include "PlayerFixtures.h"
#include "PrivateBus.h"
#include "SongNotifier.h"

using namespace fixtures;
using app::MediaControls;
using app::SongNotifier;

namespace {

constexpr int SafetyMs = 20000;

QString Name(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
QString UrlOf(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

struct Notified : Player {
  Notified(const std::vector<std::string>& rows, const QDBusConnection& bus) : Player(rows), notifier(controls, form->NotifyAction(), bus) {}
  MediaControls controls{*form};
  SongNotifier notifier;

  void Send(const std::function<void()>& command) {
    command();
    QCoreApplication::processEvents();
  }
  void SetNotify(bool on) { form->NotifyAction().setChecked(on); }
};

}  // namespace

class SongNotifierTest : public QObject {
  Q_OBJECT

  PrivateBus bus_{QStringLiteral("server")};
  // The player's own connection to the test's bus.
  std::optional<QDBusConnection> playerBus_;

  // Each call replaces the one before it, with the id its answer gave; the
  // first replaces none. The fixed fields are the player's own.
  static void CheckChained(const std::vector<FakeNotifications::Call>& calls) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const FakeNotifications::Call& call = calls[i];
      QCOMPARE(call.replacesId, i == 0 ? 0u : calls[i - 1].answered);
      QCOMPARE(call.appName, QStringLiteral("Korvalen"));
      QCOMPARE(call.appIcon, QStringLiteral("korvalen-player"));
      QVERIFY(call.actions.isEmpty());
      QCOMPARE(call.expireTimeout, -1);
      QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("korvalen-player"));
      QCOMPARE(call.hints.value(QStringLiteral("category")).toString(), QStringLiteral("x-gnome.music"));
    }
  }

 private slots:
  void initTestCase() {
    QVERIFY2(bus_.Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    playerBus_ = QDBusConnection::connectToBus(bus_.Address(), QStringLiteral("player"));
    QVERIFY(playerBus_->isConnected());
  }
  void cleanupTestCase() { QDBusConnection::disconnectFromBus(QStringLiteral("player")); }

  // What a song's metadata shows: its title as plain text; its artists and
  // album in the body, either missing, and markup in them as text; its
  // picture's address.
  void noticeOfTheMetadata_data() {
    QTest::addColumn<QVariantMap>("metadata");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("image");
    const QString title = QStringLiteral("xesam:title"), artist = QStringLiteral("xesam:artist"),
                  album = QStringLiteral("xesam:album"), art = QStringLiteral("mpris:artUrl");
    QTest::newRow("name alone") << QVariantMap{{title, QStringLiteral("/music/a.wav")}} << "/music/a.wav" << "" << "";
    QTest::newRow("artists and album")
        << QVariantMap{{title, QStringLiteral("Bee")}, {artist, QStringList{QStringLiteral("Ann"), QStringLiteral("B\u00e9a")}},
                       {album, QStringLiteral("Tones")}}
        << "Bee" << QStringLiteral("Ann, B\u00e9a \u2014 Tones") << "";
    QTest::newRow("artist alone") << QVariantMap{{title, QStringLiteral("Bee")}, {artist, QStringList{QStringLiteral("Ann")}}}
                                  << "Bee" << "Ann" << "";
    QTest::newRow("album alone") << QVariantMap{{title, QStringLiteral("Bee")}, {album, QStringLiteral("Tones")}} << "Bee"
                                 << "Tones" << "";
    QTest::newRow("markup")
        << QVariantMap{{title, QStringLiteral("<i>Cat</i> & Dog")},
                       {artist, QStringList{QStringLiteral("<b>Tom & Jerry</b>")}},
                       {album, QStringLiteral("A<B \"live\"")}}
        << "<i>Cat</i> & Dog" << "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; \u2014 A&lt;B &quot;live&quot;" << "";
    QTest::newRow("picture") << QVariantMap{{title, QStringLiteral("Bee")}, {art, QStringLiteral("file:///m/cover%20a.png")}}
                             << "Bee" << "" << "file:///m/cover%20a.png";
  }
  void noticeOfTheMetadata() {
    QFETCH(QVariantMap, metadata);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QString, image);
    QCOMPARE(SongNotifier::NoticeOf(metadata), (SongNotifier::Notice{summary, body, image}));
  }

  // The setting is off at first and kept in the settings file from one run
  // to the next.
  void theSettingIsKept() {
    QFile::remove(app::FormStorage::FileName());
    for (const bool set : {true, false}) {
      {
        Notified player(std::vector<std::string>{}, *playerBus_);
        QVERIFY(player.form->NotifyAction().isCheckable());
        QCOMPARE(player.form->NotifyAction().isChecked(), !set);
        player.SetNotify(set);
      }
      Notified player(std::vector<std::string>{}, *playerBus_);
      QCOMPARE(player.form->NotifyAction().isChecked(), set);
    }
  }

  // Each song that starts is told once, its picture as soon as it is found
  // (sent again in place of the first); a pause, a resume and a seek tell
  // nothing; list play moving on, Next, and the same song played again do.
  // Off, nothing is sent; turned on, the next song that starts is told.
  void eachSongThatStartsIsTold() {
    Songs songs;
    QVERIFY(QDir().mkpath(Name(songs.Path("pictured"))));
    QFile cover(Name(songs.Path("pictured/cover.png")));
    QVERIFY(cover.open(QIODevice::WriteOnly) && cover.write("\x89PNG picture") > 0);
    cover.close();
    const Samples a = songs.Wav("a.wav", 3000, 1);
    const Samples b = songs.Wav("pictured/b & <c>.wav", 40000, 2);
    const Samples c = songs.Wav("c.wav", 30000, 3);
    std::vector<std::string> rows = {songs.Path("a.wav"), songs.Path("pictured/b & <c>.wav"), songs.Path("c.wav")};
    const bool mp3 = songs.Id3v2Mp3("tagged.mp3", 3000, "Tagged \u266b");
    if (mp3) rows.push_back(songs.Path("tagged.mp3"));
    FakeNotifications server;
    QVERIFY(server.Register(bus_.Connection()));
    Notified player(rows, *playerBus_);
    const auto summaries = [&] {
      QStringList told;
      for (const FakeNotifications::Call& call : server.calls) told << call.summary;
      return told;
    };

    // Off: list play through the first song and into the second.
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.HearUntil([&] { return player.Selected() == 1; }));
    QTest::qWait(100);
    QVERIFY(server.calls.empty());

    // Turned on mid-song: the next song that starts is told.
    player.SetNotify(true);
    QVERIFY(player.Hear(1000));
    player.Send([&] { player.controls.Pause(); });
    player.Send([&] { player.controls.Play(); });
    QVERIFY(player.Hear(1000));
    QTest::qWait(100);
    QVERIFY(server.calls.empty());
    player.Send([&] { player.controls.Next(); });
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1u, SafetyMs);
    QCOMPARE(server.calls[0].summary, Name(songs.Path("c.wav")));
    QCOMPARE(server.calls[0].body, QString());
    QVERIFY(!server.calls[0].hints.contains(QStringLiteral("image-path")));

    // Back to the pictured song: its picture is told, in place of the
    // notification without it when it came after the start.
    player.Send([&] { player.controls.Previous(); });
    const QString pictured = Name(songs.Path("pictured/b & <c>.wav"));
    const QString pictureUrl = UrlOf(cover.fileName());
    QTRY_VERIFY_WITH_TIMEOUT(!server.calls.empty() &&
                                 server.calls.back().hints.value(QStringLiteral("image-path")).toString() == pictureUrl,
                             SafetyMs);
    QTest::qWait(100);
    QVERIFY2(server.calls.size() == 2 || server.calls.size() == 3, qPrintable(summaries().join(u'|')));
    for (std::size_t i = 1; i < server.calls.size(); ++i) QCOMPARE(server.calls[i].summary, pictured);
    if (server.calls.size() == 3) QVERIFY(!server.calls[1].hints.contains(QStringLiteral("image-path")));

    // A pause, its resume and seeks: nothing more.
    const std::size_t told = server.calls.size();
    player.Send([&] { player.controls.PlayPause(); });
    QCOMPARE(player.controls.Current().playbackStatus, QStringLiteral("Paused"));
    player.Send([&] { player.controls.PlayPause(); });
    player.Send([&] { player.controls.Seek(2'000'000); });
    player.Send([&] { player.controls.Seek(-1'000'000); });
    QVERIFY(player.Hear(1000));
    QTest::qWait(100);
    QCOMPARE(server.calls.size(), told);

    // List play moves on to the next; Stop and Play start the song again.
    QVERIFY(player.HearUntil([&] { return player.Selected() == 2; }));
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), told + 1, SafetyMs);
    QCOMPARE(server.calls.back().summary, Name(songs.Path("c.wav")));
    player.Send([&] { player.controls.Stop(); });
    player.Send([&] { player.controls.Play(); });
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), told + 2, SafetyMs);
    QCOMPARE(server.calls.back().summary, Name(songs.Path("c.wav")));

    // A song's tags: its title, artists and album.
    if (mp3) {
      player.Send([&] { player.controls.Next(); });
      QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), told + 3, SafetyMs);
      QCOMPARE(server.calls.back().summary, QStringLiteral("Tagged \u266b"));
      QCOMPARE(server.calls.back().body, QStringLiteral("Ann, B\u00e9a \u2014 Tones"));
    }
    CheckChained(server.calls);
    server.Unregister();
  }

  // A server slow to answer: one call waits for the answer before it, so
  // the next still replaces the first; songs skipped meanwhile are not told.
  void aSlowServerStillHasItsNotificationReplaced() {
    Songs songs;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) songs.Wav(name, 40000, 1);
    FakeNotifications server;
    server.holdAnswers = true;
    QVERIFY(server.Register(bus_.Connection()));
    Notified player({songs.Path("a.wav"), songs.Path("b.wav"), songs.Path("c.wav")}, *playerBus_);
    player.SetNotify(true);
    player.Send([&] { player.controls.Play(); });
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1u, SafetyMs);
    player.Send([&] { player.controls.Next(); });
    player.Send([&] { player.controls.Next(); });
    QCOMPARE(player.Selected(), 2);
    QTest::qWait(100);
    QCOMPARE(server.calls.size(), 1u);
    server.holdAnswers = false;
    server.AnswerHeld();
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2u, SafetyMs);
    QTest::qWait(100);
    QCOMPARE(server.calls.size(), 2u);
    QCOMPARE(server.calls[0].summary, Name(songs.Path("a.wav")));
    QCOMPARE(server.calls[1].summary, Name(songs.Path("c.wav")));
    CheckChained(server.calls);
    server.Unregister();
  }

  // No bus at all, or a bus without a server: the songs play on, whole and
  // in order, and no box tells of it. A server that comes later is told of
  // the next song that starts, as a new notification.
  void withoutAServerThePlayerGoesOn_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("no bus") << false;
    QTest::newRow("no server") << true;
  }
  void withoutAServerThePlayerGoesOn() {
    QFETCH(bool, connected);
    Songs songs;
    const Samples a = songs.Wav("a.wav", 3000, 1);
    const Samples b = songs.Wav("b.wav", 3000, 2);
    const Samples c = songs.Wav("c.wav", 3000, 3);
    Notified player({songs.Path("a.wav"), songs.Path("b.wav"), songs.Path("c.wav")},
                    connected ? *playerBus_ : QDBusConnection(QString()));
    player.SetNotify(true);
    FakeNotifications server;
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.HearUntil([&] { return player.Selected() == 1; }));
    // The server comes while the second song plays (told to none, or to
    // it); the last song is told to it.
    QTest::qWait(200);
    QVERIFY(server.Register(bus_.Connection()));
    QVERIFY(player.HearUntil([&] { return player.Selected() == 2; }));
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == Join({a, b, c}));
    QVERIFY(player.dialogs.messages.empty());
    if (connected) {
      QTRY_VERIFY_WITH_TIMEOUT(!server.calls.empty(), SafetyMs);
      QCOMPARE(server.calls.back().summary, Name(songs.Path("c.wav")));
      QCOMPARE(server.calls.front().replacesId, 0u);
    } else {
      QTest::qWait(100);
      QVERIFY(server.calls.empty());
    }
    server.Unregister();
  }
};

KORVALEN_GUI_TEST_MAIN(SongNotifierTest)
#include "song_notifier_test.moc"
