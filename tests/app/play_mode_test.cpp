// The play mode as the window offers it: the "Play mode" menus of the
// Manage list menu and the tray, their checks, stop after this song, the
// settings across starts, and the desktop's media controls on a session bus
// of the test's own, driven by playerctl and gdbus.
#include <QAction>
#include <QDBusConnection>
#include <QEventLoop>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

#include "MediaControls.h"
#include "MprisService.h"
#include "PlayModeMenu.h"
#include "PlayerFixtures.h"
#include "PrivateBus.h"

using namespace fixtures;
using playback::PlayMode;
using playback::Repeat;

namespace {

constexpr int SafetyMs = 20000;

// The "Play mode" menu inside `menu`; nullptr when there is none.
QMenu* PlayModeIn(const QMenu& menu) {
  for (QAction* action : menu.actions())
    if (action->menu() && action->text() == app::PlayModeMenu::Title) return action->menu();
  return nullptr;
}

// Both places the menu is offered.
std::vector<QMenu*> PlayModeMenus(TMainForm& form) {
  return {PlayModeIn(form.ManageMenu()), PlayModeIn(form.TrayMenu())};
}

// The texts of the checked items of `menu`, in order.
QStringList Checked(const QMenu& menu) {
  QStringList texts;
  for (const QAction* action : menu.actions())
    if (action->isChecked()) texts << action->text();
  return texts;
}

QAction* Item(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

// A program's output once it has ended, the event loop running meanwhile
// (the player in this process answers it); "failed: ..." unless it
// succeeded.
QString Run(const QString& program, const QStringList& arguments, const QString& busAddress) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
  process.setProcessEnvironment(environment);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(SafetyMs, &loop, &QEventLoop::quit);
  process.start(program, arguments);
  loop.exec();
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
    return QStringLiteral("failed: no answer");
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return QStringLiteral("failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The player's media controls on the test's bus, as main() makes them, on a
// connection of their own.
struct Published {
  static inline const QString Connection = QStringLiteral("player side");
  app::MediaControls controls;
  app::MprisService service{controls};
  bool registered = false;
  Published(TMainForm& form, const QString& address) : controls(form) {
    registered = service.Register(QDBusConnection::connectToBus(address, Connection));
  }
  ~Published() {
    service.Release();
    QDBusConnection::disconnectFromBus(Connection);
  }
};

}  // namespace

class PlayModeTest : public QObject {
  Q_OBJECT

  std::optional<PrivateBus> bus_;
  QStringList loopsSignalled_;
  QList<bool> shufflesSignalled_;

 private slots:
  void init() { QFile::remove(SettingsFilePath()); }

  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
    if (interface != PrivateBus::PlayerInterface) return;
    if (changed.contains(QStringLiteral("LoopStatus")))
      loopsSignalled_ << changed.value(QStringLiteral("LoopStatus")).toString();
    if (changed.contains(QStringLiteral("Shuffle"))) shufflesSignalled_ << changed.value(QStringLiteral("Shuffle")).toBool();
  }

  // Both menus check what the player's mode is, however it was set; a
  // choice in either sets it, and one repeat item is checked at a time.
  void checksFollowTheMode() {
    Player player({});
    TMainForm& form = *player.form;
    const std::vector<QMenu*> menus = PlayModeMenus(form);
    QVERIFY(menus[0] && menus[1] && menus[0] != menus[1]);
    for (QMenu* menu : menus) QCOMPARE(Checked(*menu), QStringList{"Repeat off"});

    struct Case {
      PlayMode mode;
      QStringList checked;
    };
    const Case cases[] = {
        {{Repeat::Song, false}, {"Repeat song"}},
        {{Repeat::List, true}, {"Repeat list", "Shuffle"}},
        {{Repeat::None, true}, {"Repeat off", "Shuffle"}},
        {{Repeat::List, false}, {"Repeat list"}},
        {{Repeat::None, false}, {"Repeat off"}},
    };
    // From the player.
    for (const Case& c : cases) {
      form.Player().SetPlayMode(c.mode);
      for (QMenu* menu : menus) QCOMPARE(Checked(*menu), c.checked);
    }
    // From the menus, the tray's and the Manage list's in turn.
    int turn = 0;
    for (const Case& c : cases) {
      QMenu& menu = *menus[std::size_t(turn++ % 2)];
      const char* repeat = c.mode.repeat == Repeat::Song ? "Repeat song" : c.mode.repeat == Repeat::List ? "Repeat list" : "Repeat off";
      Item(menu, QString::fromLatin1(repeat))->trigger();
      if (Item(menu, QStringLiteral("Shuffle"))->isChecked() != c.mode.shuffle) Item(menu, QStringLiteral("Shuffle"))->trigger();
      QVERIFY(form.Player().PlayMode() == c.mode);
      for (QMenu* shown : menus) QCOMPARE(Checked(*shown), c.checked);
    }
    // The checked repeat chosen again stays checked; stop after the song is
    // checked and unchecked by its own item.
    QMenu& tray = *menus[1];
    Item(tray, QStringLiteral("Repeat off"))->trigger();
    QCOMPARE(Checked(tray), QStringList{"Repeat off"});
    QVERIFY(form.Player().PlayMode() == PlayMode{});
    Item(tray, QStringLiteral("Stop after this song"))->trigger();
    QVERIFY(form.Player().StopAfterCurrent());
    QCOMPARE(Checked(*menus[0]), (QStringList{"Repeat off", "Stop after this song"}));
    form.Player().SetStopAfterCurrent(false);
    QCOMPARE(Checked(tray), QStringList{"Repeat off"});
  }

  // Stop after this song: the song plays whole, nothing after it, and the
  // item is unchecked once it has been used; the next list play goes on
  // through the list.
  void stopAfterThisSongIsUsedOnce() {
    Songs songs;
    const Samples a = songs.Wav("a.wav", 4001, 1);
    const Samples b = songs.Wav("b.wav", 3001, 2);
    Player player({songs.Path("a.wav"), songs.Path("b.wav")});
    QMenu& menu = *PlayModeIn(player.form->ManageMenu());
    QAction& stopAfter = *Item(menu, QStringLiteral("Stop after this song"));
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.Hear(1000));
    stopAfter.trigger();
    QVERIFY(stopAfter.isChecked());
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == a);
    QVERIFY(!player.Control().StopAfterCurrent());
    QVERIFY(!stopAfter.isChecked());
    QCOMPARE(Checked(*PlayModeIn(player.form->TrayMenu())), QStringList{"Repeat off"});

    player.heard.clear();
    QVERIFY(player.Run(ActionId::PlayList));
    QVERIFY(player.HearListPlayToTheEnd());
    QVERIFY(player.heard == Join({a, b}));
  }

  // Repeat and shuffle are in the settings as soon as they change (no close
  // needed) and the next start's player has them before it plays; stop
  // after the song is not kept; a repeat word the player does not know is
  // repeat off.
  void modeIsKeptAcrossStarts() {
    {
      Player first({});
      QMenu& menu = *PlayModeIn(first.form->TrayMenu());
      Item(menu, QStringLiteral("Repeat list"))->trigger();
      Item(menu, QStringLiteral("Shuffle"))->trigger();
      Item(menu, QStringLiteral("Stop after this song"))->trigger();
      const QByteArray settings = ReadAll(SettingsFilePath());
      QVERIFY2(settings.contains("Repeat=List") && settings.contains("Shuffle=True"), settings.constData());
    }
    {
      ScriptedDialogs dialogs;
      TMainForm second(dialogs, {}, [] { return 1; });
      QVERIFY(second.Player().PlayMode() == (PlayMode{Repeat::List, true}));
      QVERIFY(!second.Player().StopAfterCurrent());
      for (QMenu* menu : PlayModeMenus(second)) QCOMPARE(Checked(*menu), (QStringList{"Repeat list", "Shuffle"}));
      Item(*PlayModeIn(second.ManageMenu()), QStringLiteral("Repeat song"))->trigger();
      QVERIFY(ReadAll(SettingsFilePath()).contains("Repeat=Song"));
      second.close();
    }
    // (The player fixture starts each run in order: these windows are made
    // as the program makes its own.)
    {
      ScriptedDialogs dialogs;
      TMainForm third(dialogs, {}, [] { return 1; });
      QVERIFY(third.Player().PlayMode() == (PlayMode{Repeat::Song, true}));
      third.close();
    }
    app::FormStorage(QStringLiteral("Options")).WriteString(QStringLiteral("Repeat"), QStringLiteral("Sometimes"));
    app::FormStorage(QStringLiteral("Options")).WriteString(QStringLiteral("Shuffle"), QStringLiteral("1"));
    ScriptedDialogs dialogs;
    TMainForm fourth(dialogs, {}, [] { return 1; });
    QVERIFY(fourth.Player().PlayMode() == PlayMode{});
  }

  // From the desktop: playerctl sets the loop status and shuffle, and the
  // window's checks and the player's mode follow; a change in the window
  // is told by PropertiesChanged with the new value; a loop status that is
  // none of the three changes nothing.
  void desktopControlsTheMode() {
    bus_.emplace(QStringLiteral("test side"));
    QVERIFY2(bus_->Start(SafetyMs), "dbus-daemon (package dbus) is needed");
    QVERIFY(bus_->Connection().connect(QString(), PrivateBus::Path, PrivateBus::PropertiesInterface,
                                       QStringLiteral("PropertiesChanged"), this,
                                       SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
    const QString address = bus_->Address();
    Player player({});
    Published published(*player.form, address);
    QVERIFY(published.registered);
    QMenu& menu = *PlayModeIn(player.form->ManageMenu());
    const auto playerctl = [&](const QStringList& arguments) {
      return Run(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=korvalen")} + arguments, address);
    };
    QCOMPARE(playerctl({QStringLiteral("loop")}), QStringLiteral("None"));
    QCOMPARE(playerctl({QStringLiteral("shuffle")}), QStringLiteral("Off"));

    struct Step {
      QStringList command;
      PlayMode mode;
      QStringList checked;
    };
    const Step steps[] = {
        {{"loop", "Playlist"}, {Repeat::List, false}, {"Repeat list"}},
        {{"shuffle", "On"}, {Repeat::List, true}, {"Repeat list", "Shuffle"}},
        {{"loop", "Track"}, {Repeat::Song, true}, {"Repeat song", "Shuffle"}},
        {{"shuffle", "Off"}, {Repeat::Song, false}, {"Repeat song"}},
    };
    for (const Step& step : steps) {
      QCOMPARE(playerctl(step.command), QString());
      QTRY_VERIFY_WITH_TIMEOUT(player.Control().PlayMode() == step.mode, SafetyMs);
      QCOMPARE(Checked(menu), step.checked);
    }
    QCOMPARE(playerctl({QStringLiteral("loop")}), QStringLiteral("Track"));
    QTRY_COMPARE_WITH_TIMEOUT(loopsSignalled_, (QStringList{"Playlist", "Track"}), SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(shufflesSignalled_, (QList<bool>{true, false}), SafetyMs);

    // The window's menu: told to the desktop.
    Item(menu, QStringLiteral("Repeat list"))->trigger();
    Item(menu, QStringLiteral("Shuffle"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(loopsSignalled_, (QStringList{"Playlist", "Track", "Playlist"}), SafetyMs);
    QTRY_COMPARE_WITH_TIMEOUT(shufflesSignalled_, (QList<bool>{true, false, true}), SafetyMs);
    QCOMPARE(playerctl({QStringLiteral("loop")}), QStringLiteral("Playlist"));

    // An unknown loop status (the words are the three, in that case) is
    // answered and passed over; a shuffle change after it shows when it was
    // taken: the repeat mode is as it was, and nothing was told of it.
    const auto set = [&](const char* property, const char* value) {
      return Run(QStringLiteral("gdbus"),
                 {QStringLiteral("call"), QStringLiteral("--address"), address, QStringLiteral("--dest"),
                  PrivateBus::Service, QStringLiteral("--object-path"), PrivateBus::Path, QStringLiteral("--method"),
                  QStringLiteral("org.freedesktop.DBus.Properties.Set"), PrivateBus::PlayerInterface,
                  QString::fromLatin1(property), QString::fromLatin1(value)},
                 address);
    };
    for (const char* bad : {"<'Bogus'>", "<'track'>", "<''>"}) QCOMPARE(set("LoopStatus", bad), QStringLiteral("()"));
    QCOMPARE(set("Shuffle", "<false>"), QStringLiteral("()"));
    QTRY_VERIFY_WITH_TIMEOUT(!player.Control().PlayMode().shuffle, SafetyMs);
    QVERIFY(player.Control().PlayMode() == (PlayMode{Repeat::List, false}));
    QCOMPARE(Checked(menu), QStringList{"Repeat list"});
    QCOMPARE(playerctl({QStringLiteral("loop")}), QStringLiteral("Playlist"));
    QTRY_COMPARE_WITH_TIMEOUT(shufflesSignalled_, (QList<bool>{true, false, true, false}), SafetyMs);
    QCOMPARE(loopsSignalled_, (QStringList{"Playlist", "Track", "Playlist"}));
    bus_.reset();
  }
};

KORVALEN_GUI_TEST_MAIN(PlayModeTest)
#include "play_mode_test.moc"
