// The running player driven from outside through its media controls on a
// private session bus: a real MPRIS client (playerctl) and plain D-Bus calls
// play, skip, pause, resume and stop it, seek, set the volume, open a file,
// raise it and quit it, and the PropertiesChanged and Seeked signals tell
// each change.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include "../support/AudioFixtures.h"
#include "../support/ModuleFixtures.h"
#include "../support/TagFixtures.h"
#include "PlayerHome.h"
#include "PrivateBus.h"

namespace {

constexpr int SafetyMs = 30000;
using fixtures::PrivateBus;
const QString& Service = PrivateBus::Service;
const QString& Path = PrivateBus::Path;
const QString& RootInterface = PrivateBus::RootInterface;
const QString& PlayerInterface = PrivateBus::PlayerInterface;
const QString& PropertiesInterface = PrivateBus::PropertiesInterface;

class MprisProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  PrivateBus privateBus_{QStringLiteral("test")};
  QDBusConnection* bus_ = nullptr;
  QStringList statusesSignalled_;
  int metadataSignals_ = 0;
  QList<qlonglong> seeksSignalled_;
  QList<double> volumesSignalled_;

  QString File(const QString& name) const { return home_.Path(name); }
  QString Temporary() const { return home_.Temporary(); }
  QProcessEnvironment Environment() const { return home_.Environment(privateBus_.Address()); }

  // playerctl's answer for the player, trimmed; it must succeed.
  QString Playerctl(const QStringList& arguments) {
    QProcess client;
    client.setProcessEnvironment(Environment());
    client.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=korvalen")} + arguments);
    if (!client.waitForFinished(SafetyMs) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
      return QStringLiteral("failed: ") + QString::fromLocal8Bit(client.readAllStandardError());
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
  }

  QString Metadata() {
    return Playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                      QStringLiteral("{{xesam:title}}|{{xesam:url}}|{{mpris:length}}|{{mpris:trackid}}")});
  }

  QVariant Property(const QString& interface, const QString& name) { return privateBus_.Property(interface, name); }
  QDBusMessage Call(const QString& interface, const QString& method, const QVariantList& arguments = {}) {
    return privateBus_.Call(interface, method, arguments);
  }

 private slots:
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != PlayerInterface) return;
    if (changed.contains(QStringLiteral("PlaybackStatus")))
      statusesSignalled_ << changed.value(QStringLiteral("PlaybackStatus")).toString();
    if (changed.contains(QStringLiteral("Metadata"))) ++metadataSignals_;
    if (changed.contains(QStringLiteral("Volume"))) volumesSignalled_ << changed.value(QStringLiteral("Volume")).toDouble();
  }
  void seeked(qlonglong position) { seeksSignalled_ << position; }

  void initTestCase() {
    QVERIFY(home_.Make());
    QVERIFY(home_.WriteStartSettings());
    QVERIFY2(privateBus_.Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    bus_ = &privateBus_.Connection();
    QVERIFY(bus_->connect(QString(), Path, PropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                          SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    QVERIFY(bus_->connect(QString(), Path, PlayerInterface, QStringLiteral("Seeked"), this, SLOT(seeked(qlonglong))));
  }

  void controlledFromOutside() {
    // Long songs, so that each step is checked while a song plays.
    fixtures::writeToneWav(QFile::encodeName(File(QStringLiteral("a.wav"))).toStdString(), 44100, 2,
                           SF_FORMAT_PCM_16, 30 * 44100);
    fixtures::writeModule(QFile::encodeName(File(QStringLiteral("b.mod"))).toStdString(), fixtures::tinyMod("korvalen square"));
    fixtures::writeToneWav(QFile::encodeName(File(QStringLiteral("c d.wav"))).toStdString(), 44100, 2,
                           SF_FORMAT_PCM_16, 20 * 44100);

    QProcess player;
    player.setProcessEnvironment(Environment());
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), {File(QStringLiteral("a.wav")), File(QStringLiteral("b.mod"))});
    QVERIFY(player.waitForStarted(SafetyMs));
    QTRY_VERIFY_WITH_TIMEOUT(bus_->interface()->isServiceRegistered(Service), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanPlay")).toBool(), SafetyMs);

    QVERIFY(Playerctl({QStringLiteral("--list-all")}).split(u'\n').contains(QStringLiteral("korvalen")));
    QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    // No row is selected: Play plays the list from its first row.
    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), SafetyMs);
    const QString aUrl = QUrl::fromLocalFile(File(QStringLiteral("a.wav"))).toString(QUrl::FullyEncoded);
    const QStringList first = Metadata().split(u'|');
    QCOMPARE(first.mid(0, 3), (QStringList{File(QStringLiteral("a.wav")), aUrl, QStringLiteral("30000000")}));

    QCOMPARE(Playerctl({QStringLiteral("next")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Metadata().split(u'|').value(0), QStringLiteral("korvalen square"), SafetyMs);
    const QStringList second = Metadata().split(u'|');
    QCOMPARE(second.value(2), QStringLiteral("7680000"));  // the module library's playing time
    QVERIFY(second.value(3) != first.value(3));            // a track id per song
    QVERIFY(Property(PlayerInterface, QStringLiteral("CanGoPrevious")).toBool());
    // Some of the module is heard (a device block or so) before the pause.
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() > 0, SafetyMs);

    QCOMPARE(Playerctl({QStringLiteral("pause")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Paused"), SafetyMs);
    const qlonglong held = Property(PlayerInterface, QStringLiteral("Position")).toLongLong();
    QVERIFY(held > 0);
    QTest::qWait(300);
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Position")).toLongLong(), held);

    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() > held, SafetyMs);

    QCOMPARE(Playerctl({QStringLiteral("stop")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"), SafetyMs);
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Metadata")).value<QDBusArgument>().currentType(),
             QDBusArgument::MapType);
    QVERIFY(!Property(PlayerInterface, QStringLiteral("CanPause")).toBool());

    // Every change was told, in order, without asking.
    QTRY_COMPARE_WITH_TIMEOUT(statusesSignalled_, (QStringList{QStringLiteral("Playing"), QStringLiteral("Paused"),
                                                               QStringLiteral("Playing"), QStringLiteral("Stopped")}),
                              SafetyMs);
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
    QCOMPARE(Call(PlayerInterface, QStringLiteral("OpenUri"), {cUrl}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(Metadata().split(u'|').mid(0, 2), (QStringList{File(QStringLiteral("c d.wav")), cUrl}), SafetyMs);
    QCOMPARE(Playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));

    // Seeks: to a position, by an offset, and one for a song no longer
    // playing, which does nothing; each done is told by Seeked.
    QTRY_VERIFY_WITH_TIMEOUT(Property(PlayerInterface, QStringLiteral("CanSeek")).toBool(), SafetyMs);
    QCOMPARE(Playerctl({QStringLiteral("position"), QStringLiteral("10")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(seeksSignalled_, QList<qlonglong>{10'000'000}, SafetyMs);
    QVERIFY(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() >= 10'000'000);
    QCOMPARE(Playerctl({QStringLiteral("position"), QStringLiteral("3-")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(seeksSignalled_.size(), 2, SafetyMs);
    QVERIFY(seeksSignalled_[1] >= 7'000'000 && seeksSignalled_[1] < 9'000'000);
    // playerctl quotes the path as GLib prints object paths.
    const QString firstTrack = QString(first.value(3)).remove(u'\'');
    const QDBusMessage stale = Call(PlayerInterface, QStringLiteral("SetPosition"),
                                    {QVariant::fromValue(QDBusObjectPath(firstTrack)), qlonglong(1'000'000)});
    QVERIFY2(stale.type() == QDBusMessage::ReplyMessage, qPrintable(stale.errorMessage()));
    QTest::qWait(300);
    QCOMPARE(seeksSignalled_.size(), 2);
    QVERIFY(Property(PlayerInterface, QStringLiteral("Position")).toLongLong() >= 7'000'000);
    const QString track = Metadata().split(u'|').value(3).remove(u'\'');
    QCOMPARE(Call(PlayerInterface, QStringLiteral("SetPosition"),
                  {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(5'000'000)})
                 .type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(seeksSignalled_.size(), 3, SafetyMs);
    QCOMPARE(seeksSignalled_[2], qlonglong(5'000'000));

    // The volume, set from outside, read back and told.
    QCOMPARE(Property(PlayerInterface, QStringLiteral("Volume")).toDouble(), 1.0);
    QCOMPARE(Playerctl({QStringLiteral("volume"), QStringLiteral("0.3")}), QString());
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
    QFile settings(home_.SettingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray saved = settings.readAll();
    QVERIFY(saved.contains("Placement="));  // the window's place was saved
    QVERIFY(saved.contains("Volume=0.30"));
    QTRY_VERIFY_WITH_TIMEOUT(!bus_->interface()->isServiceRegistered(Service), SafetyMs);
  }

  // The song's tags reach a real client: an MP3's ID3v2 artists, album and
  // track number, a module's artist from its own metadata.
  void tagsFromOutside() {
    if (!fixtures::lameAvailable()) QSKIP("lame is needed to make the MP3");
    const std::string mp3 = QFile::encodeName(File(QStringLiteral("tagged.mp3"))).toStdString();
    fixtures::writeToneWav(mp3 + ".wav", 44100, 2, SF_FORMAT_PCM_16, 20 * 44100);
    fixtures::encodeMp3(mp3 + ".wav", 44100, mp3, "-b 128");
    using namespace fixtures::tags;
    const fixtures::Bytes tag = Tag(4, fixtures::concat({Frame(4, "TIT2", Text(Utf8, "Tagged Tone")),
                                                         Frame(4, "TPE1", TextBody(Utf8, {BytesOf("Ann"), BytesOf("Bea")})),
                                                         Frame(4, "TALB", Text(Utf8, "Tones")),
                                                         Frame(4, "TRCK", Text(Utf8, "2/9"))}));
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

    const QStringList format = {QStringLiteral("metadata"), QStringLiteral("--format"),
                                QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:trackNumber}}")};
    QCOMPARE(Playerctl({QStringLiteral("play")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl(format), QStringLiteral("Tagged Tone|Ann, Bea|Tones|2"), SafetyMs);
    QCOMPARE(Playerctl({QStringLiteral("next")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(Playerctl(format), QStringLiteral("xm song|Xm Composer||"), SafetyMs);

    QCOMPARE(Call(RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!bus_->interface()->isServiceRegistered(Service), SafetyMs);
  }
};

}  // namespace

QTEST_GUILESS_MAIN(MprisProcessTest)
#include "mpris_process_test.moc"
