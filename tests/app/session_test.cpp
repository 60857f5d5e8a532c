// The session from one start of the window to the next: the rows in order,
// the selected row, and the song held (paused) where it was heard, going on
// from that very frame with Play; the names of the command line after the
// rows; nothing kept while "Remember the session" is off; and nothing
// written while nothing plays and nothing changes.
#include <sys/stat.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "PlayerFixtures.h"
#include "SessionKeeper.h"

using fixtures::Player;
using fixtures::Samples;
using fixtures::Slice;
using app::ActionId;
using app::PlayerControl;
using app::TMainForm;

namespace {

std::vector<std::string> Names(TMainForm& form) {
  std::vector<std::string> names;
  for (const playlist::PlayListItem& row : form.List().Rows()) names.push_back(row.EntryName);
  return names;
}

bool SessionTimerRuns(TMainForm& form) {
  for (QTimer* timer : form.findChildren<QTimer*>())
    if (timer->objectName().startsWith(QStringLiteral("Session")) && timer->isActive()) return true;
  return false;
}

QAction& Remember(TMainForm& form) { return *form.Session().RememberAction(); }

}  // namespace

class SessionTest : public QObject {
  Q_OBJECT

 private:
  fixtures::Songs songs_;

 private slots:
  void init() { QFile::remove(fixtures::SettingsFilePath()); }

  // Quit while a song plays in the middle; the next start holds it there.
  void theSongComesBackWhereItWasHeard_data() {
    QTest::addColumn<bool>("listPlay");
    QTest::addColumn<bool>("pausedFirst");
    QTest::newRow("one song, playing") << false << false;
    QTest::newRow("list play, playing") << true << false;
    QTest::newRow("list play, paused") << true << true;
  }
  void theSongComesBackWhereItWasHeard() {
    QFETCH(bool, listPlay);
    QFETCH(bool, pausedFirst);
    songs_.Wav("first.wav", 30000, 1);
    const Samples second = songs_.Wav("second.wav", 200000, 2);
    const std::vector<std::string> rows = {songs_.Path("first.wav"), songs_.Path("second.wav"),
                                           songs_.Path("gone.wav"), songs_.Path("first.wav")};
    std::uint64_t heardAt = 0;
    {
      Player player(rows);
      // The rows added are written; then nothing runs until something changes.
      QTRY_VERIFY_WITH_TIMEOUT(!SessionTimerRuns(*player.form), 10000);
      player.Select(1);
      QVERIFY(player.Run(listPlay ? ActionId::PlayFromHere : ActionId::Play));
      QVERIFY(player.Hear(70000));
      QVERIFY(SessionTimerRuns(*player.form));  // the position is kept while it plays
      if (pausedFirst) QVERIFY(player.Run(ActionId::Pause));
      player.Select(3);
      heardAt = player.Control().Controller().PositionFrames();
      QVERIFY(heardAt >= 60000);
      player.form->close();
    }
    Player player({}, Player::Session::Keep);
    QCOMPARE(Names(*player.form), (std::vector<std::string>{"first.wav", "second.wav", "gone.wav", "first.wav"}));
    QCOMPARE(player.form->List().Row(2).SizeText, std::string(playlist::FileNAText));
    QCOMPARE(player.Selected(), 3);
    QCOMPARE(player.Control().CurrentStatus(), PlayerControl::Status::Paused);
    QCOMPARE(player.ListPlay(), listPlay);
    QCOMPARE(player.State().SourceFile, songs_.Path("second.wav"));
    QCOMPARE(player.Control().Controller().PositionFrames(), heardAt);
    QVERIFY(player.dialogs.messages.empty());
    // Held, nothing is heard; Play goes on from the very frame.
    QVERIFY(!SessionTimerRuns(*player.form));
    QVERIFY(player.Run(ActionId::Play));
    QCOMPARE(player.Control().CurrentStatus(), PlayerControl::Status::Playing);
    QVERIFY(player.Hear(5000));
    QVERIFY(player.heard == Slice(second, heardAt, heardAt + 5000));
  }

  // A song whose row the filter hides when the window closes is kept too.
  void aSongHiddenByTheFilterIsKept() {
    songs_.Wav("first.wav", 30000, 1);
    songs_.Wav("second.wav", 200000, 2);
    {
      Player player({songs_.Path("first.wav"), songs_.Path("second.wav")});
      player.Select(1);
      QVERIFY(player.Run(ActionId::Play));
      QVERIFY(player.Hear(20000));
      playlist::PlayListView& list = player.form->List();
      list.OpenFilter();
      QTest::keyClicks(list.findChild<QLineEdit*>(QStringLiteral("ListFilter")), QStringLiteral("first"));
      QTRY_COMPARE_WITH_TIMEOUT(list.Count(), 1, 10000);
      player.form->close();
    }
    Player player({}, Player::Session::Keep);
    QCOMPARE(Names(*player.form), (std::vector<std::string>{"first.wav", "second.wav"}));
    QCOMPARE(player.Control().CurrentStatus(), PlayerControl::Status::Paused);
    QCOMPARE(player.State().SourceFile, songs_.Path("second.wav"));
  }

  // A start that changes nothing of the rows leaves their file alone: the
  // rows read again show what was kept, and a row's place is written alone.
  void unchangedRowsAreNotWrittenAgain() {
    songs_.Wav("one.wav", 3000, 10);
    songs_.Wav("two.wav", 3000, 11);
    const QString rowsFile = fixtures::SessionFolder() + QStringLiteral("/session-rows");
    {
      Player player({songs_.Path("one.wav"), songs_.Path("two.wav")});
      QTRY_VERIFY_WITH_TIMEOUT(player.form->List().List().At(1).facts.lengthMs() >= 0, 10000);
      player.form->close();
    }
    struct stat kept {};
    QCOMPARE(::stat(QFile::encodeName(rowsFile).constData(), &kept), 0);
    Player player({}, Player::Session::Keep);
    QTRY_VERIFY_WITH_TIMEOUT(player.form->List().List().At(1).state == playlist::FactsState::Read, 10000);
    player.Select(1);
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTimerRuns(*player.form), 10000);
    player.form->Session().Flush();
    struct stat now {};
    QCOMPARE(::stat(QFile::encodeName(rowsFile).constData(), &now), 0);
    QCOMPARE(now.st_ino, kept.st_ino);  // a write is a new file renamed over
  }

  // A song that no longer opens: its row is there, nothing is held, and no
  // box says so.
  void aSongThatNoLongerOpensIsNotHeld() {
    songs_.Wav("kept.wav", 30000, 3);
    songs_.Wav("goes.wav", 100000, 4);
    {
      Player player({songs_.Path("kept.wav"), songs_.Path("goes.wav")});
      player.Select(1);
      QVERIFY(player.Run(ActionId::Play));
      QVERIFY(player.Hear(20000));
      player.form->close();
    }
    std::filesystem::remove(songs_.Path("goes.wav"));
    Player player({}, Player::Session::Keep);
    QCOMPARE(Names(*player.form), (std::vector<std::string>{"kept.wav", "goes.wav"}));
    QCOMPARE(player.Control().CurrentStatus(), PlayerControl::Status::Stopped);
    QVERIFY(player.dialogs.messages.empty());
  }

  // The names of the command line go after the rows of the session, and
  // nothing plays by itself.
  void namesOfTheCommandLineFollowTheRows() {
    songs_.Wav("a.wav", 1000, 5);
    songs_.Wav("b.wav", 1000, 6);
    songs_.Wav("c.wav", 1000, 7);
    {
      Player player({songs_.Path("a.wav"), songs_.Path("b.wav")});
      player.form->close();
    }
    fixtures::ScriptedDialogs dialogs;
    TMainForm form(dialogs, {songs_.Path("c.wav")});
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(form.IsStarted(), 10000);
    QCOMPARE(Names(form), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    QCOMPARE(form.Player().CurrentStatus(), PlayerControl::Status::Stopped);
    form.close();

    // A window closed before it started leaves the session as it was.
    {
      fixtures::ScriptedDialogs unshown;
      TMainForm never(unshown, {});
    }
    Player player({}, Player::Session::Keep);
    QCOMPARE(Names(*player.form), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  }

  // Off: the files go at once, nothing is written until it is on again,
  // and the next start is empty; the choice is kept.
  void rememberingOffKeepsNothing() {
    songs_.Wav("off.wav", 100000, 8);
    const QString rowsFile = fixtures::SessionFolder() + QStringLiteral("/session-rows");
    {
      Player player({songs_.Path("off.wav")});
      QVERIFY(Remember(*player.form).isChecked());
      QVERIFY(player.form->ManageMenu().actions().contains(&Remember(*player.form)));
      player.Select(0);
      QVERIFY(player.Run(ActionId::Play));
      QVERIFY(player.Hear(10000));
      player.form->Session().Flush();
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rowsFile), 10000);
      Remember(*player.form).trigger();
      QVERIFY(!QFile::exists(rowsFile));
      QVERIFY(!SessionTimerRuns(*player.form));
      player.Select(-1);
      player.form->close();
      QVERIFY(!QFile::exists(rowsFile));
    }
    {
      Player player({}, Player::Session::Keep);
      QVERIFY(!Remember(*player.form).isChecked());
      QCOMPARE(player.form->List().Count(), 0);
      QCOMPARE(player.Control().CurrentStatus(), PlayerControl::Status::Stopped);
      player.form->Commands().AddFiles(std::vector<std::string>{songs_.Path("off.wav")});
      Remember(*player.form).trigger();
      player.form->close();
    }
    Player player({}, Player::Session::Keep);
    QCOMPARE(Names(*player.form), std::vector<std::string>{"off.wav"});
  }

  // Changes close together are written together, at most once a second;
  // once they are written, nothing runs.
  void changesAreWrittenAtMostOnceASecond() {
    songs_.Wav("s.wav", 1000, 9);
    Player player({songs_.Path("s.wav"), songs_.Path("s.wav"), songs_.Path("s.wav")});
    app::SessionKeeper& keeper = player.form->Session();
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTimerRuns(*player.form), 10000);
    keeper.Flush();
    const std::uint64_t before = keeper.Writes();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 60; ++i) {
      player.Select(i % 3);
      QTest::qWait(20);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!SessionTimerRuns(*player.form), 10000);
    keeper.Flush();
    const std::uint64_t writes = keeper.Writes() - before;
    QVERIFY(writes >= 1);
    QVERIFY2(writes <= std::uint64_t(clock.elapsed() / app::SessionKeeper::ChangeMs + 1),
             qPrintable(QStringLiteral("%1 writes in %2 ms").arg(writes).arg(clock.elapsed())));
    // Idle: nothing more.
    QTest::qWait(1200);
    keeper.Flush();
    QCOMPARE(keeper.Writes() - before, writes);
  }
};

KORVALEN_GUI_TEST_MAIN(SessionTest)
#include "session_test.moc"
