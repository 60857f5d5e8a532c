// What the started player has loaded, from its /proc/PID/maps: once its
// window is up and it waits, no decoder module, no libopenmpt and no FFmpeg;
// the first WAV song played loads libsndfile's module, and only that decoder
// family; FFmpeg comes with the first M4A.
// (The sound output's module is loaded at start, for the start's device
// check; SDL's PulseAudio client brings libsndfile and libmpg123 with it.)
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <cmath>

#include "PlayerHome.h"
#include "PrivateBus.h"

namespace {

constexpr int SafetyMs = 30000;
using fixtures::PrivateBus;

// Four seconds of a 440 Hz tone, 44100 Hz 16-bit stereo: long enough to be
// playing when the test looks.
QByteArray ToneWav() {
  constexpr int Rate = 44100, Frames = Rate * 4;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out.writeRawData("RIFF", 4);
  out << quint32(36 + Frames * 4);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(2) << quint32(Rate) << quint32(Rate * 4) << quint16(4) << quint16(16);
  out.writeRawData("data", 4);
  out << quint32(Frames * 4);
  for (int i = 0; i < Frames; ++i) {
    const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / Rate)));
    out << sample << sample;
  }
  return bytes;
}

class StartLibrariesProcessTest : public QObject {
  Q_OBJECT

 private:
  fixtures::PlayerHome home_;
  PrivateBus bus_{QStringLiteral("libraries")};

  // The file names of the shared objects mapped into the process.
  static QStringList Mapped(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
      const int slash = line.lastIndexOf('/');
      if (slash < 0) continue;
      const QString file = QString::fromUtf8(line.mid(slash + 1));
      if (!files.contains(file)) files << file;
    }
    return files;
  }
  static bool Has(const QStringList& files, const QString& prefix) {
    for (const QString& file : files)
      if (file.startsWith(prefix)) return true;
    return false;
  }
  QString Status() {
    return bus_.Property(PrivateBus::PlayerInterface, QStringLiteral("PlaybackStatus"), SafetyMs).toString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.Make());
    QVERIFY(home_.WriteStartSettings());
    QVERIFY2(bus_.Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    QFile song(home_.Path(QStringLiteral("tone.wav")));
    QVERIFY(song.open(QIODevice::WriteOnly) && song.write(ToneWav()) > 0);
    song.close();
    QProcess encoder;
    encoder.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"),
                                            QStringLiteral("-i"), song.fileName(), QStringLiteral("-c:a"),
                                            QStringLiteral("aac"), home_.Path(QStringLiteral("tone.m4a"))});
    QVERIFY2(encoder.waitForFinished(SafetyMs) && encoder.exitCode() == 0, "ffmpeg (package ffmpeg) is needed");
  }

  void decodersLoadWithTheirFirstSong() {
    QProcess player;
    player.setProcessEnvironment(home_.Environment(bus_.Address()));
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral(KORVALEN_PLAYER_PATH), QStringList{});
    QVERIFY(player.waitForStarted(SafetyMs));
    // Up and waiting: its window shown (it answers on the bus) and its sound
    // output opened, the last step of the start.
    QTRY_VERIFY_WITH_TIMEOUT(bus_.PlayerRegistered(), SafetyMs);
    QTRY_VERIFY_WITH_TIMEOUT(Has(Mapped(player.processId()), QStringLiteral("korvalen-audio-sdl.so")), SafetyMs);
    QCOMPARE(Status(), QStringLiteral("Stopped"));
    const QStringList idle = Mapped(player.processId());
    for (const char* library : {"libopenmpt", "libavformat", "libavcodec", "korvalen-audio-sndfile",
                                "korvalen-audio-mpg123", "korvalen-audio-openmpt", "korvalen-audio-ffmpeg"})
      QVERIFY2(!Has(idle, QString::fromLatin1(library)), library);

    const QString url = QUrl::fromLocalFile(home_.Path(QStringLiteral("tone.wav"))).toString(QUrl::FullyEncoded);
    QCOMPARE(bus_.Call(PrivateBus::PlayerInterface, QStringLiteral("OpenUri"), {url}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("Playing"), SafetyMs);
    const QStringList playing = Mapped(player.processId());
    QVERIFY(Has(playing, QStringLiteral("libsndfile")));
    QVERIFY(Has(playing, QStringLiteral("korvalen-audio-sndfile.so")));
    QVERIFY(!Has(playing, QStringLiteral("korvalen-audio-openmpt.so")));
    QVERIFY(!Has(playing, QStringLiteral("libavformat")));

    const QString m4a = QUrl::fromLocalFile(home_.Path(QStringLiteral("tone.m4a"))).toString(QUrl::FullyEncoded);
    QCOMPARE(bus_.Call(PrivateBus::PlayerInterface, QStringLiteral("OpenUri"), {m4a}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(Has(Mapped(player.processId()), QStringLiteral("korvalen-audio-ffmpeg.so")), SafetyMs);
    QVERIFY(Has(Mapped(player.processId()), QStringLiteral("libavformat")));
    QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("Playing"), SafetyMs);

    QCOMPARE(bus_.Call(PrivateBus::RootInterface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.waitForFinished(SafetyMs));
    QCOMPARE(player.exitCode(), 0);
  }
};

}  // namespace

QTEST_GUILESS_MAIN(StartLibrariesProcessTest)
#include "start_libraries_process_test.moc"
