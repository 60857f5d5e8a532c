// The running player driven from outside through its media controls on a
// private session bus: a real MPRIS client (playerctl) and plain D-Bus calls
// play, skip, pause, resume and stop it, seek, set the volume, open a file,
// raise it and quit it, set its play mode (kept when it is killed), and the
// PropertiesChanged and Seeked signals tell each change; the track list seen
// and played by gdbus and dbus-send, its changes by dbus-monitor, and the
// song's picture.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "../support/AudioFixtures.h"
#include "../support/ModuleFixtures.h"
#include "../support/TagFixtures.h"
#include "FakeNotifications.h"
#include "PlayerHome.h"
#include "PrivateBus.h"

namespace {

// An upper bound for each wait here, not a pause: the QTRY checks and the waits for processes go
// on as soon as their condition holds, so a passing run never spends it.
constexpr int SafetyMs = 30000;
using fixtures::PrivateBus;
// Aliases for the fixture's own strings, so that the calls here and the fixture cannot come to use
// different names.
const QString& Service = PrivateBus::Service;
const QString& Path = PrivateBus::Path;
const QString& RootInterface = PrivateBus::RootInterface;
const QString& PlayerInterface = PrivateBus::PlayerInterface;
const QString& PropertiesInterface = PrivateBus::PropertiesInterface;

// One home folder and one bus serve the whole class, while each test starts its own player and
// ends it before it returns. Qt Test runs the parameterless private slots in the order of their
// declaration, and controlledFromOutside relies on that: it compares the signal lists with exact
// contents, and nothing clears them, so a test that plays songs must not be put before it.
class MprisProcessTest : public QObject {
  Q_OBJECT

 private:
  // Declared before the bus and therefore destroyed after it: the folders are still there while
  // the bus shuts down.
  fixtures::PlayerHome home_;
  PrivateBus privateBus_{QStringLiteral("test")};
  // Not owned: it points at the connection inside privateBus_ and is null until initTestCase has
  // started the bus.
  QDBusConnection* bus_ = nullptr;
  // What the signals told, in order of arrival, from whichever player is running. The entries stay
  // from one test to the next.
  QStringList statusesSignalled_;
  // Only counted, because the number of metadata signals may vary: the check on it asks for a
  // minimum.
  int metadataSignals_ = 0;
  // Positions in microseconds, the unit MPRIS uses, so a seek to second 10 is kept as 10'000'000.
  QList<qlonglong> seeksSignalled_;
  QList<double> volumesSignalled_;

  QString File(const QString& name) const { return home_.Path(name); }
  QString Temporary() const { return home_.Temporary(); }
  // Carries the private bus's address to the players and the command line tools alike, which is
  // how they meet there and not on the user's own session bus. The address comes from the bus, so
  // this is for use after initTestCase.
  QProcessEnvironment Environment() const { return home_.Environment(privateBus_.Address()); }

  // playerctl's answer for the player, trimmed; it must succeed.
  QString Playerctl(const QStringList& arguments) {
    // A fresh client for each question, so no answer comes from something an earlier client
    // remembered. Waiting for it blocks without running the event loop: signals that arrive
    // meanwhile reach the slots only at the next QTRY or qWait, so checks on the signal lists have
    // to poll.
    QProcess client;
    client.setProcessEnvironment(Environment());
    client.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=korvalen")} + arguments);
    // A failure becomes the answer instead of ending the test here: the caller's comparison then
    // fails and prints the client's own message.
    if (!client.waitForFinished(SafetyMs) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
      return QStringLiteral("failed: ") + QString::fromLocal8Bit(client.readAllStandardError());
    // Trimming takes off the newline after an answer. A command that prints nothing gives an empty
    // string, so comparing with QString() means "succeeded, and had nothing to say".
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
  }

  // One call for the four fields, so that they belong to the same moment. Callers split at '|': 0
  // is the title, 1 the address, 2 the length in microseconds, 3 the track id. A title or file
  // name with a '|' in it would shift the later fields.
  QString Metadata() {
    return Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                      QStringLiteral("{{xesam:title}}|{{xesam:url}}|{{mpris:length}}|{{mpris:trackid}}")});
  }

  QVariant Property(const QString& interface, const QString& name) { return privateBus_.Property(interface, name); }

  // A D-Bus tool's output; it must succeed.
  QString Tool(const QString& program, const QStringList& arguments) {
    // Like Playerctl, but for any program and with the output left as it is: goTo's callers
    // compare it with its newline, "()\n".
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(program, arguments);
    // The prefix also serves a test that expects a refusal: the RemoveTrack check looks for an
    // answer starting with "failed: ".
    if (!tool.waitForFinished(SafetyMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
      return QStringLiteral("failed: ") + QString::fromLocal8Bit(tool.readAllStandardError());
    return QString::fromUtf8(tool.readAllStandardOutput());
  }
  // The method is given with its interface in front, as in
  // "org.mpris.MediaPlayer2.TrackList.GoTo"; the arguments must come last, since gdbus takes what
  // follows the method as the method's parameters.
  QString Gdbus(const QString& method, const QStringList& arguments) {
    return Tool(QStringLiteral("gdbus"), QStringList{QStringLiteral("call"), QStringLiteral("--address"),
                                                     privateBus_.Address(), QStringLiteral("--dest"), Service,
                                                     QStringLiteral("--object-path"), Path, QStringLiteral("--method"),
                                                     method} +
                                             arguments);
  }
  // The track ids in gdbus's answer, in order.
  static QStringList TrackIds(const QString& text) {
    // Picks the paths out of the printed text instead of parsing it, so it reads the output of
    // gdbus and dbus-send alike. Repeated ids stay repeated, and a "failed: " answer without a
    // path gives an empty list. The digits are matched greedily: ".../Track/12" is one id, not
    // ".../Track/1".
    QStringList ids;
    static const QRegularExpression track(QStringLiteral("/org/korvalen/Player/Track/[0-9]+"));
    for (const QRegularExpressionMatch& match : track.globalMatch(text)) ids << match.captured();
    return ids;
  }
  QStringList Tracks() {
    // Asks the player anew each time, so a QTRY check can poll it until the list has grown.
    return TrackIds(Gdbus(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                          {QStringLiteral("org.mpris.MediaPlayer2.TrackList"), QStringLiteral("Tracks")}));
  }
  // One field of the playing song: "xesam:url" becomes the format "{{xesam:url}}". A field the
  // song lacks prints as nothing, so the answer is empty and not a failure.
  QString Playing(const char* field) {
    return Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), QStringLiteral("{{%1}}").arg(QLatin1String(field))});
  }
  // Returns the reply as it came, errors included; the caller tells success from refusal by its
  // type().
  QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    return privateBus_.Call(interface, method, arguments);
  }

 private slots:
  // Connected by its signature in initTestCase. Because it has parameters, Qt Test does not take
  // it for a test, and the same goes for seeked. The unnamed last parameter lists properties told
  // as changed without a value; those are not recorded.
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    // The object at this path sends the same signal for its other interfaces too, such as the
    // track list's.
    if (interface != PlayerInterface) return;
    // One signal may carry several properties, so each is looked for on its own and not as
    // alternatives.
    if (changed.contains(QStringLiteral("PlaybackStatus")))
      statusesSignalled_ << changed.value(QStringLiteral("PlaybackStatus")).toString();
    if (changed.contains(QStringLiteral("Metadata"))) ++metadataSignals_;
    if (changed.contains(QStringLiteral("Volume"))) volumesSignalled_ << changed.value(QStringLiteral("Volume")).toDouble();
  }
  void seeked(qlonglong position) { seeksSignalled_ << position; }

  void initTestCase() {
    // The folders come first, then the settings in them, then the bus. A check that fails in
    // initTestCase makes Qt Test leave out the tests, so they can count on a running bus and a
    // valid bus_.
    QVERIFY(home_.Make());
    QVERIFY(home_.WriteStartSettings());
    QVERIFY2(privateBus_.Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    bus_ = &privateBus_.Connection();
    // The empty service name accepts signals from any sender. Each player started later has a
    // connection name of its own, and one subscription serves them all. The slot is found by its
    // text, so the types in SLOT must match propertiesChanged's parameters.
    QVERIFY(bus_->connect(QString(), Path, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                          SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus_->connect(QString(), Path, PlayerInterface, QStringLiteral("Seeked"), this, SLOT(seeked(qlonglong))));
  }

  // One long session in which each step starts from the state the last one left: play, next,
  // pause, resume, stop, open, seek, volume, quit. Moving a step changes what the later ones
  // expect, above all the exact lists of statuses and seeks.
  void controlledFromOutside() {
    // Long songs, so that each step is checked while a song plays.
    fixtures::writeToneWav(QFile::encodeName(File(QStringLiteral("a.wav"))).toStdString(), 44100, 2,
                           SF_FORMAT_PCM_16, 30 * 44100);
    // A module brings its own title, so the step to the second song can be seen by its title and
    // not only by its address.
    fixtures::writeModule(QFile::encodeName(File(QStringLiteral("b.mod"))).toStdString(), fixtures::tinyMod("korvalen square"));
    // The space in the name makes the address differ from the path: "c d.wav" becomes "c%20d.wav",
    // and OpenUri has to turn it back.
    fixtures::writeToneWav(QFile::encodeName(File(QStringLiteral("c d.wav"))).toStdString(), 44100, 2,
                           SF_FORMAT_PCM_16, 20 * 44100);

    // A failed check returns from the test at once; QProcess's destructor then kills the player,
    // so it does not outlive the test.
    QProcess player;
    player.setProcessEnvironment(Environment());
    // The player's messages go straight into the test's own output.
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), {File(QStringLiteral("a.wav")), File(QStringLiteral("b.mod"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    // The name on the bus only says that the player can be asked; the wait for CanPlay after it
    // says that there is something to play.
    QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanPlay")).toBool(), SafetyMs);

    // One player name per line, split so that the whole name has to match and not just a part of a
    // longer one.
    QVERIFY(Playerctl({QStringLiteral("--list-all")}).split(u'\n').contains(QStringLiteral("korvalen")));
    QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    // No row is selected: Play plays the list from its first row.
    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    // The client may be back before the song has started, so the status is polled; each try runs
    // playerctl again.
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), SafetyMs);
    const QString aUrl = QUrl::fromLocalFile(File(QStringLiteral("a.wav"))).toString(QUrl::FullyEncoded);
    // Kept beyond this check: its track id is used further down as the id of a song that no longer
    // plays.
    const QStringList first = Metadata().split(u'|');
    // The track id is left out because its value is not fixed. A WAV without a title shows its
    // path, and 30 * 44100 frames at 44100 a second are 30 s, or 30000000 microseconds.
    QCOMPARE(first.mid(0, 3), (QStringList{File(QStringLiteral("a.wav")), aUrl, QStringLiteral("30000000")}));

    QCOMPARE(Playerctl({QStringLiteral("next")}), QString());
    // value(0) gives an empty string where the index is out of range, so a short answer is a
    // mismatch to try again and not an assertion.
    QTRY_COMPARE_WITH_TIMEOUT(Metadata().split(u'|').value(0), QStringLiteral("korvalen square"), SafetyMs);
    const QStringList second = Metadata().split(u'|');
    QCOMPARE(second.value(2), QStringLiteral("7680000"));  // the module library's playing time
    QVERIFY(second.value(3) != first.value(3));            // a track id per song
    QVERIFY(Property(PlayerInterface, QStringLiteral("CanGoPrevious")).toBool());
    // Some of the module is heard (a device block or so) before the pause.
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() > 0, SafetyMs);

    QCOMPARE(Playerctl({QStringLiteral("pause")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Paused"), SafetyMs);
    // Read only after the status says Paused, as the position may still move before that. The same
    // value 300 ms later shows that it stands still, and being above 0 that the pause did not go
    // back to the start.
    const qlonglong held = Property(PlayerInterface, QStringLiteral("Position")).toLongLong();
    QVERIFY(held > 0);
    QTest::qWait(300);
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Position")).toLongLong(), held);

    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), SafetyMs);
    // A position beyond the held one shows that the song moves again, which the status alone would
    // not.
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() > held, SafetyMs);

    QCOMPARE(Playerctl({QStringLiteral("stop")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"), SafetyMs);
    // A map inside a variant arrives as a QDBusArgument that is not taken apart yet; its type can
    // be asked without reading it. Metadata has to be a map when stopped too, not a missing value.
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Metadata")).value<QDBusArgument>().currentType(),
             QDBusArgument::MapType);
    QVERIFY(!Property(PlayerInterface, QStringLiteral("CanPause")).toBool());

    // Every change was told, in order, without asking.
    QTRY_COMPARE_WITH_TIMEOUT(statusesSignalled_, (QStringList{QStringLiteral("Playing"), QStringLiteral("Paused"),
                                                               QStringLiteral("Playing"), QStringLiteral("Stopped")}),
                              SafetyMs);
    // A minimum, since further metadata signals for the same song do no harm. The wait just before
    // ran the event loop, so the signals up to Stopped have been counted.
    QVERIFY(metadataSignals_ >= 3);  // first song, second song, stopped

    // Who the player is.
    QCOMPARE(Property(RootInterface, QStringLiteral("Identity")).toString(), QStringLiteral("Korvalen music player"));
    QCOMPARE(Property(RootInterface, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("korvalen-player"));
    QVERIFY(Property(RootInterface, QStringLiteral("SupportedMimeTypes")).toStringList().contains(QStringLiteral("audio/mpeg")));
    QCOMPARE(Property(RootInterface, QStringLiteral("SupportedUriSchemes")).toStringList(), QStringList{QStringLiteral("file")});
    QCOMPARE(Property(PlayerInterface, QStringLiteral("CanSeek")).toBool(), false);  // stopped
    QCOMPARE(Property(PlayerInterface, QStringLiteral("CanControl")).toBool(), true);

    // A file by its address: a new last row, playing at once.
    QCOMPARE(Call(PlayerInterface, QStringLiteral("OpenUri"), {QStringLiteral("http://example.org/x.wav")}).type(),
             QDBusMessage::ErrorMessage);
    const QString cUrl = QUrl::fromLocalFile(File(QStringLiteral("c d.wav"))).toString(QUrl::FullyEncoded);
    // The reply only says that the address was accepted; that the song plays is polled for
    // afterwards.
    QCOMPARE(Call(PlayerInterface, QStringLiteral("OpenUri"), {cUrl}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(Metadata().split(u'|').mid(0, 2), (QStringList{File(QStringLiteral("c d.wav")), cUrl}), SafetyMs);
    QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));

    // Seeks: to a position, by an offset, and one for a song no longer
    // playing, which does nothing; each done is told by Seeked.
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanSeek")).toBool(), SafetyMs);
    // playerctl counts in seconds and the bus in microseconds: 10 here is 10'000'000 in the
    // signal.
    QCOMPARE(Playerctl({QStringLiteral("position"), QStringLiteral("10")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(seeksSignalled_, QList<qlonglong>{10'000'000}, SafetyMs);
    // Not an exact value, because the song has gone on since the seek.
    QVERIFY(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() >= 10'000'000);
    // "3-" means three seconds back from where the song is now. That is 10 s or a little later, so
    // the result is 7 s or a little later; the upper limit of 9 s allows almost 2 s to pass
    // between the two seeks.
    QCOMPARE(Playerctl({QStringLiteral("position"), QStringLiteral("3-")}), QString());
    // The size is waited for first, so that the element read next exists.
    QTRY_COMPARE_WITH_TIMEOUT(seeksSignalled_.size(), 2, SafetyMs);
    QVERIFY(seeksSignalled_[1] >= 7'000'000 && seeksSignalled_[1] < 9'000'000);
    // playerctl quotes the path as GLib prints object paths.
    const QString firstTrack = QString(first.value(3)).remove(u'\'');
    // The id of a.wav while "c d.wav" plays. This is no error for the caller: the reply is a plain
    // one, and the request just has no effect.
    const QDBusMessage stale = Call(PlayerInterface, QStringLiteral("SetPosition"),
                                    {QVariant::fromValue(QDBusObjectPath(firstTrack)), qlonglong(1'000'000)});
    QVERIFY2(stale.type() == QDBusMessage::ReplyMessage, qPrintable(stale.errorMessage()));
    // Nothing can be polled for when nothing should happen, so a wrong Seeked gets 300 ms to
    // arrive. The position of 7 s or more then shows that the song did not jump to the 1 s asked
    // for.
    QTest::qWait(300);
    QCOMPARE(seeksSignalled_.size(), 2);
    QVERIFY(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() >= 7'000'000);
    // The id of the song that plays now; with it the same call does seek.
    const QString track = Metadata().split(u'|').value(3).remove(u'\'');
    QCOMPARE(Call(PlayerInterface, QStringLiteral("SetPosition"),
                  {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(5'000'000)})
                 .type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(seeksSignalled_.size(), 3, SafetyMs);
    // Exact, unlike the seek by an offset: Seeked tells the position asked for, whatever time has
    // passed since.
    QCOMPARE(seeksSignalled_[2], qlonglong(5'000'000));

    // The volume, set from outside, read back and told.
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Volume")).toDouble(), 1.0);
    QCOMPARE(Playerctl({QStringLiteral("volume"), QStringLiteral("0.3")}), QString());
    // The whole list is compared, so setting the volume once has to be told exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(volumesSignalled_, QList<double>{0.3}, SafetyMs);
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Volume")).toDouble(), 0.3);
    QCOMPARE(Playerctl({QStringLiteral("volume")}).toDouble(), 0.3);

    QCOMPARE(Call(RootInterface, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);

    // Quit closes through the normal path: settings saved, the private
    // folder gone, the name given back, exit code 0.
    QCOMPARE(Call(RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    QVERIFY(QDir(Temporary()).isEmpty());
    // Read only after the player has ended, because the window's place and the volume are looked
    // for as they stand after closing.
    QFile settings(home_.SettingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray saved = settings.readAll();
    QVERIFY(saved.contains("Placement="));  // the window's place was saved
    QVERIFY(saved.contains("Volume=0.30"));
    QTRY_VERIFY_WITH_TIMEOUT(!bus_->interface()->isServiceRegistered(Service), SafetyMs);
  }

  // The play mode set from outside is in the settings at once: a player
  // that is killed has it at its next start, and tells it.
  void playModeSurvivesAKill() {
    // The caller keeps the QProcess, so the player lives as long as the caller's variable. No
    // files are given: the play mode can be read and set with an empty list, so there is no wait
    // for CanPlay here.
    const auto start = [this](QProcess& player) {
      player.setProcessEnvironment(Environment());
      player.setProcessChannelMode(QProcess::ForwardedChannels);
      player.start(QStringLiteral(KORVALEN_PLAYER_PATH), QStringList());
      return player.waitForStarted(SafetyMs);
    };
    // Opens the file anew at each call. If it cannot be opened the result is empty, which a QTRY
    // check takes as "not yet".
    const auto saved = [this] {
      QFile settings(home_.SettingsPath());
      return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
    };
    {
      QProcess player;
      QVERIFY(start(player));
      QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
      // The start value, which shows that the Playlist found after the restart comes from this
      // test.
      QCOMPARE(Playerctl({QStringLiteral("loop")}), QStringLiteral("None"));
      QCOMPARE(Playerctl({QStringLiteral("loop"), QStringLiteral("Playlist")}), QString());
      QCOMPARE(Playerctl({QStringLiteral("shuffle"), QStringLiteral("On")}), QString());
      // Both values have to be in the file before the kill. The bus's "Playlist" is written as
      // Repeat=List, and shuffle On as Shuffle=True.
      QTRY_VERIFY_WITH_TIMEOUT(saved().contains("Repeat=List") && saved().contains("Shuffle=True"), SafetyMs);
      // kill() leaves the player no chance to save on its way out, so what the next one knows was
      // written while this one ran.
      player.kill();
      QVERIFY(player.waitForFinished(SafetyMs));
      // Without this wait, the check for the second player's name could be met by the first one's,
      // not yet given back.
      QTRY_VERIFY_WITH_TIMEOUT(!bus_->interface()->isServiceRegistered(Service), SafetyMs);
    }
    QProcess player;
    QVERIFY(start(player));
    QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
    QCOMPARE(Property(PlayerInterface, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Shuffle")).toBool(), true);
    // The other tests' lists play in order, once.
    QCOMPARE(Playerctl({QStringLiteral("loop"), QStringLiteral("None")}), QString());
    QCOMPARE(Playerctl({QStringLiteral("shuffle"), QStringLiteral("Off")}), QString());
    // The settings file is shared with the later tests, so the default mode has to be in it before
    // this player goes.
    QTRY_VERIFY_WITH_TIMEOUT(saved().contains("Repeat=None") && saved().contains("Shuffle=False"), SafetyMs);
    QCOMPARE(Call(RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
  }

  // The song's tags reach a real client: an MP3's ID3v2 artists, album and
  // track number, a module's artist from its own metadata.
  void tagsFromOutside() {
    if (!fixtures::lameAvailable()) QSKIP("lame is needed to make the MP3");
    const std::string mp3 = QFile::encodeName(File(QStringLiteral("tagged.mp3"))).toStdString();
    // The tone is written as a WAV only for the encoder; "tagged.mp3.wav" is never given to the
    // player.
    fixtures::writeToneWav(mp3 + ".wav", 44100, 2, SF_FORMAT_PCM_16, 20 * 44100);
    fixtures::encodeMp3(mp3 + ".wav", 44100, mp3, "-b 128");
    using namespace fixtures::tags;
    // An ID3v2.4 tag with two separate values in TPE1, which the client shows joined as "Ann,
    // Bea". TRCK holds "2/9", the track and the total; the track number told is 2.
    const fixtures::Bytes tag = Tag(4, fixtures::concat({Frame(4, "TIT2", Text(Utf8, "Tagged Tone")),
                                                         Frame(4, "TPE1", TextBody(Utf8, {BytesOf("Ann"), BytesOf("Bea")})),
                                                         Frame(4, "TALB", Text(Utf8, "Tones")),
                                                         Frame(4, "TRCK", Text(Utf8, "2/9"))}));
    // An ID3v2 tag stands in front of the sound. The old bytes are read while the arguments are
    // evaluated, before writeBytes replaces the file.
    fixtures::writeBytes(mp3, fixtures::concat({tag, fixtures::fileBytes(mp3)}));
    fixtures::writeModule(QFile::encodeName(File(QStringLiteral("named.xm"))).toStdString(),
                          fixtures::tinyXm("xm song", "Xm Composer"));

    QProcess player;
    player.setProcessEnvironment(Environment());
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), {File(QStringLiteral("tagged.mp3")), File(QStringLiteral("named.xm"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanPlay")).toBool(), SafetyMs);

    // Four fields in one answer. A field the song lacks stays empty between its bars, so the
    // module without album and number gives "xm song|Xm Composer||".
    const QStringList format = {QStringLiteral("metadata"), QStringLiteral("--format"),
                                QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:trackNumber}}")};
    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl(format), QStringLiteral("Tagged Tone|Ann, Bea|Tones|2"), SafetyMs);
    QCOMPARE(Playerctl({QStringLiteral("next")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl(format), QStringLiteral("xm song|Xm Composer||"), SafetyMs);

    QCOMPARE(Call(RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
    // The next test waits for the same name, so it has to be free before that test starts.
    QTRY_VERIFY_WITH_TIMEOUT(!bus_->interface()->isServiceRegistered(Service), SafetyMs);
  }

  // The list as a track list: its tracks, their metadata, a track played by
  // its id, the changes told; and the picture of each song played: the one
  // its file carries, written once into the cache, one beside it, or none.
  void trackListFromOutside() {
    if (!fixtures::lameAvailable()) QSKIP("lame is needed to make the MP3");
    // Separate folders, because pictures are looked for beside the song: those put in "beside"
    // must not turn up for the song in "bare".
    QVERIFY(QDir().mkpath(File(QStringLiteral("beside"))) && QDir().mkpath(File(QStringLiteral("bare"))));
    const QString beside = File(QStringLiteral("beside/a.wav")), bare = File(QStringLiteral("bare/c.wav"));
    const std::string mp3 = QFile::encodeName(File(QStringLiteral("pictured.mp3"))).toStdString();
    fixtures::writeToneWav(QFile::encodeName(beside).toStdString(), 44100, 2, SF_FORMAT_PCM_16, 30 * 44100);
    fixtures::writeToneWav(QFile::encodeName(bare).toStdString(), 44100, 2, SF_FORMAT_PCM_16, 30 * 44100);
    fixtures::writeToneWav(mp3 + ".wav", 44100, 2, SF_FORMAT_PCM_16, 30 * 44100);
    fixtures::encodeMp3(mp3 + ".wav", 44100, mp3, "-b 128");
    using namespace fixtures::tags;
    // Starts as a JPEG does, and the rest is filler: the picture is passed on byte for byte, and
    // the cached copy is compared with these bytes.
    const fixtures::Bytes jpeg = fixtures::concat({{0xFF, 0xD8, 0xFF, 0xE0}, fixtures::junk(5000, 3)});
    // The order an APIC frame needs: the text encoding, the MIME type and its closing 0, the
    // picture type 3, an empty description's closing 0, then the picture itself.
    const fixtures::Bytes apic = fixtures::concat({{Latin1}, BytesOf("image/jpeg"), {0, 3, 0}, jpeg});
    fixtures::writeBytes(mp3, fixtures::concat({Tag(3, Frame(3, "APIC", apic)), fixtures::fileBytes(mp3)}));
    // cover.* comes before front.*, whatever the case of the name.
    for (const char* name : {"beside/front.png", "beside/Cover.JPG"}) {
      // front.png is written first, so being the older file does not make it the choice. Each file
      // is closed at the end of its turn of the loop.
      QFile picture(File(QString::fromLatin1(name)));
      QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write("\xFF\xD8\xFF picture") > 0);
    }

    // Started before the player, so that the signals for the rows of the command line can be seen
    // as well. The second rule catches the property changes of the track list's interface only.
    QProcess monitor;
    monitor.setProcessEnvironment(Environment());
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--address"), privateBus_.Address(),
                   QStringLiteral("type='signal',interface='org.mpris.MediaPlayer2.TrackList'"),
                   QStringLiteral("type='signal',member='PropertiesChanged',arg0='org.mpris.MediaPlayer2.TrackList'")});
    QVERIFY2(monitor.waitForStarted(SafetyMs), "dbus-monitor (package dbus) is needed");
    QProcess player;
    player.setProcessEnvironment(Environment());
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    // The order matters below: tracks[0] is the song with pictures beside it, tracks[1] the MP3
    // that carries one, tracks[2] the song with none.
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), {beside, File(QStringLiteral("pictured.mp3")), bare});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanPlay")).toBool(), SafetyMs);
    QCOMPARE(Property(RootInterface, QStringLiteral("HasTrackList")).toBool(), true);
    QCOMPARE(Property(QStringLiteral("org.mpris.MediaPlayer2.TrackList"), QStringLiteral("CanEditTracks")).toBool(), false);

    // The ids are kept for the whole test: rows are played by them, and the list is compared with
    // them after the refused edit.
    const QStringList tracks = Tracks();
    QCOMPARE(tracks.size(), 3);
    QCOMPARE(QStringList(tracks).removeDuplicates(), 0);
    // Known tracks only, in the order asked for; the rows are not read yet.
    const QString metadata = Tool(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--bus=") + privateBus_.Address(), QStringLiteral("--print-reply"), QStringLiteral("--dest=") + Service,
         Path, QStringLiteral("org.mpris.MediaPlayer2.TrackList.GetTracksMetadata"),
         QStringLiteral("array:objpath:%1,/org/korvalen/Player/Track/999,%2").arg(tracks[2], tracks[0])});
    // Asked for tracks[2], 999 and tracks[0]: the unknown id is left out without an error, and the
    // other two keep the order of the question, not that of the list.
    QCOMPARE(TrackIds(metadata), (QStringList{tracks[2], tracks[0]}));
    const QString bareUrl = QUrl::fromLocalFile(bare).toString(QUrl::FullyEncoded);
    const QString besideUrl = QUrl::fromLocalFile(beside).toString(QUrl::FullyEncoded);
    QVERIFY2(metadata.indexOf(bareUrl) >= 0 && metadata.indexOf(bareUrl) < metadata.indexOf(besideUrl), qPrintable(metadata));

    // GoTo plays the track; the Player's track id is that row's.
    const auto goTo = [&](const QString& track) {
      // An empty reply prints as "()" and a newline. It says only that the call was accepted, so
      // the checks on what plays come separately.
      return Gdbus(QStringLiteral("org.mpris.MediaPlayer2.TrackList.GoTo"), {track});
    };
    QCOMPARE(goTo(tracks[2]), QStringLiteral("()\n"));
    QTRY_COMPARE_WITH_TIMEOUT(Playing("xesam:url"), bareUrl, SafetyMs);
    QCOMPARE(Playing("mpris:trackid").remove(u'\''), tracks[2]);
    QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    // A picture may come later than the song's other metadata, so its absence means something only
    // after a while.
    QTest::qWait(300);  // no picture comes
    QCOMPARE(Playing("mpris:artUrl"), QString());

    QCOMPARE(goTo(tracks[1]), QStringLiteral("()\n"));
    // The cached file is named after its content, the SHA-256 of the picture in hex, so the same
    // picture leads to the same file.
    const QString cached = home_.Cache() + QStringLiteral("/korvalen/art/") +
                           QString::fromLatin1(QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(jpeg.data()),
                                                                                   qsizetype(jpeg.size())),
                                                                        QCryptographicHash::Sha256)
                                                   .toHex()) +
                           QStringLiteral(".jpg");
    // Polled, since the address appears only once the picture has been found and written.
    QTRY_COMPARE_WITH_TIMEOUT(Playing("mpris:artUrl"), QUrl::fromLocalFile(cached).toString(QUrl::FullyEncoded), SafetyMs);
    QCOMPARE(fixtures::fileBytes(QFile::encodeName(cached).toStdString()), jpeg);
    // The mask is hexadecimal, as Qt's permission flags are: 0x0070 is the group's rights and
    // 0x0007 those of others. None of them may be set on the cache folder.
    QCOMPARE(QFileInfo(home_.Cache() + QStringLiteral("/korvalen")).permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(Playing("mpris:trackid").remove(u'\''), tracks[1]);

    QCOMPARE(goTo(tracks[0]), QStringLiteral("()\n"));
    QTRY_COMPARE_WITH_TIMEOUT(Playing("mpris:artUrl"),
                              QUrl::fromLocalFile(File(QStringLiteral("beside/Cover.JPG"))).toString(QUrl::FullyEncoded),
                              SafetyMs);
    // An id that names no row, and editing, are refused or do nothing.
    QCOMPARE(goTo(QStringLiteral("/org/korvalen/Player/Track/999")), QStringLiteral("()\n"));
    QVERIFY(Tool(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--address"), privateBus_.Address(),
                                           QStringLiteral("--dest"), Service, QStringLiteral("--object-path"), Path,
                                           QStringLiteral("--method"), QStringLiteral("org.mpris.MediaPlayer2.TrackList.RemoveTrack"),
                                           tracks[0]})
                .startsWith(QStringLiteral("failed: ")));
    // The same ids in the same order: neither the unknown id nor the refused removal has changed
    // the list.
    QCOMPARE(Tracks(), tracks);

    // One row added: TrackAdded after the last; forty from a list file at
    // once: the list replaced.
    QCOMPARE(Call(PlayerInterface, QStringLiteral("OpenUri"), {bareUrl}).type(), QDBusMessage::ReplyMessage);
    // The address is that of a song already in the list; it still becomes a row of its own, the
    // fourth.
    QTRY_COMPARE_WITH_TIMEOUT(Tracks().size(), 4, SafetyMs);
    QFile list(File(QStringLiteral("forty.m3u")));
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (int i = 0; i < 40; ++i) list.write(QFile::encodeName(bare) + "\n");
    // Closed before the player is told of it, so that the buffered lines are in the file when it
    // is read.
    list.close();
    QCOMPARE(Call(PlayerInterface, QStringLiteral("OpenUri"), {QUrl::fromLocalFile(list.fileName()).toString()}).type(),
             QDBusMessage::ReplyMessage);
    // 3 from the command line, 1 by its address and 40 from the list file.
    QTRY_COMPARE_WITH_TIMEOUT(Tracks().size(), 44, SafetyMs);

    QCOMPARE(Call(RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
    // Stopped only after the player has ended, so that its last signals are not cut off; the
    // output is read once the monitor is done.
    monitor.terminate();
    QVERIFY(monitor.waitForFinished(SafetyMs));
    const QString seen = QString::fromUtf8(monitor.readAllStandardOutput());
    // The three rows of the command line came one by one, as did the fourth.
    QCOMPARE(seen.count(QStringLiteral("member=TrackAdded")), 4);
    // The forty rows make one signal together. Had they been told singly, the count of TrackAdded
    // above would be 44.
    QCOMPARE(seen.count(QStringLiteral("member=TrackListReplaced")), 1);
    QCOMPARE(seen.count(QStringLiteral("member=TrackRemoved")), 0);
    // The text from the last TrackAdded on. That signal is the fourth row's: it holds the new
    // track's metadata and the id of the track it follows, tracks[2].
    const QString added = seen.mid(seen.lastIndexOf(QStringLiteral("member=TrackAdded")));
    QVERIFY2(added.indexOf(bareUrl) >= 0 && added.indexOf(QStringLiteral("object path \"%1\"").arg(tracks[2])) >= 0,
             qPrintable(added.left(2000)));
    // Tracks told as changed, without its value.
    QVERIFY(seen.count(QStringLiteral("member=PropertiesChanged")) >= 2);
    QTRY_VERIFY_WITH_TIMEOUT(!bus_->interface()->isServiceRegistered(Service), SafetyMs);
  }

  // Notifications turned on in the settings file: the songs that start are
  // told to the desktop's notification server, each in place of the last.
  void notifiesTheSongsThatStart() {
    // The start settings are written again before the option is appended, so this player does not
    // begin with what the earlier ones saved.
    QVERIFY(home_.WriteStartSettings());
    {
      // The block closes the file, and so writes it out, before the player starts and reads it.
      QFile settings(home_.SettingsPath());
      QVERIFY(settings.open(QIODevice::Append) && settings.write("[Options]\nNotifySongStart=True\n") > 0);
    }
    fixtures::writeToneWav(QFile::encodeName(File(QStringLiteral("n1.wav"))).toStdString(), 44100, 2, SF_FORMAT_PCM_16,
                           30 * 44100);
    // The angle brackets show whether a title is told as it is: the summary has to hold them
    // unescaped.
    fixtures::writeModule(QFile::encodeName(File(QStringLiteral("n2.mod"))).toStdString(), fixtures::tinyMod("told <song>"));
    fixtures::FakeNotifications server;
    // On the test's own connection and before the player starts, so that the server is there for
    // the first song. The player's calls are answered while this process runs its event loop, as
    // it does in the QTRY waits.
    QVERIFY(server.Register(*bus_));
    QProcess player;
    player.setProcessEnvironment(Environment());
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), {File(QStringLiteral("n1.wav")), File(QStringLiteral("n2.mod"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanPlay")).toBool(), SafetyMs);
    // Loading the list tells nothing; only a song that starts does.
    QVERIFY(server.calls.empty());
    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 1u, SafetyMs);
    QCOMPARE(server.calls[0].summary, File(QStringLiteral("n1.wav")));
    QCOMPARE(server.calls[0].appName, QStringLiteral("Korvalen"));
    // 0 asks the server for a new notification. The second song passes the id answered to the
    // first, so it takes that one's place instead of adding another.
    QCOMPARE(server.calls[0].replacesId, 0u);
    QCOMPARE(Playerctl({QStringLiteral("next")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(server.calls.size(), 2u, SafetyMs);
    QCOMPARE(server.calls[1].summary, QStringLiteral("told <song>"));
    QCOMPARE(server.calls[1].replacesId, server.calls[0].answered);

    QCOMPARE(Call(RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
    // The connection outlives this local server, so the server is taken off it before it goes out
    // of scope.
    server.Unregister();
    QVERIFY(home_.WriteStartSettings());
  }
};

}  // namespace

// The test needs an event loop for D-Bus and the timers but no window of its own; the player's
// window belongs to the other process.
QTEST_GUILESS_MAIN(MprisProcessTest)
#include "mpris_process_test.moc"
