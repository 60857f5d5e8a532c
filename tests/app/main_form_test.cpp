// The main window as a user drives it: actions and their rules, shortcuts,
// the play list commands, list files, drops, the notice and the settings.
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cmath>
#include <memory>

#include "../support/AudioFixtures.h"
#include "ActionList.h"
#include "CommandLine.h"
#include "DarkButton.h"
#include "GuiFixtures.h"
#include "MainForm.h"
#include "Sndlib.h"
#include "PlayerControl.h"
#include "VolumeControl.h"
#include "MusicOptionsForm.h"
#include "Artwork.h"

using app::ActionId;
using app::TMainForm;
using fixtures::ScriptedDialogs;
using playlist::PlayListItem;

namespace {

// An upper bound, not a delay: Show() polls and goes on as soon as the condition holds, so a
// larger value costs time only in a failing run.
constexpr int SafetyMs = 10000;

// One start of the player: the main window and the notice, as main() makes them.
struct Start {
  // The form and the notice are both built with this object. It is declared before the form
  // because members are destroyed in reverse order, so the scripted dialogs are still there while
  // the form goes.
  ScriptedDialogs dialogs;
  std::unique_ptr<TMainForm> form;
  // A plain pointer that this struct does not delete; it is made in the constructor with the form
  // as its second argument.
  app::TMusicOptionsForm* notice = nullptr;

  explicit Start(std::vector<std::string> commandLine = {}, bool showNotice = false) {
    fixtures::ForgetSession();
    if (!showNotice) app::FormStorage(QStringLiteral("Warn")).WriteBool(QStringLiteral("ShowWarn_Checked"), false);
    form = std::make_unique<TMainForm>(dialogs, std::move(commandLine));
    notice = new app::TMusicOptionsForm(dialogs, form.get());
    form->SetMusicOptionsForm(notice);
  }
  ~Start() {
    if (form && !form->IsClosed()) form->close();
  }
  void Show() {
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(form->IsStarted(), SafetyMs);
  }
  playlist::PlayListView& List() { return form->List(); }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const PlayListItem& row : List().Rows()) names.push_back(row.EntryName);
    return names;
  }
  void Add(const std::vector<std::string>& names) { form->Commands().AddFiles(names); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form.get(), key, modifiers);
  }
  bool Run(ActionId id) { return form->Actions().Execute(id); }
};

// What has the keyboard: "list", a button's caption, or another widget's name.
QString Focused(Start& start) {
  QWidget* focused = QApplication::focusWidget();
  if (focused == &start.List()) return QStringLiteral("list");
  if (const auto* button = qobject_cast<QAbstractButton*>(focused)) return button->text();
  return focused ? focused->objectName() : QStringLiteral("nothing");
}

// A key held down: its press, the auto-repeats a keyboard sends while it is
// held (a release and a press each, as X does), and its release.
void HoldKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, int repeats) {
  const QString text = key == Qt::Key_Space  ? QStringLiteral(" ")
                       : key == Qt::Key_Down ? QString()
                                             : QStringLiteral("\r");
  const auto send = [&](QEvent::Type type, bool autoRepeat) {
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &event);
  };
  send(QEvent::KeyPress, false);
  for (int i = 0; i < repeats; ++i) {
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
  }
  send(QEvent::KeyRelease, false);
}

// QIcon has no comparison of its own, so two icons are compared by the pixels they draw at one
// fixed size.
QImage PictureOf(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

QIcon HeaderIcon(playlist::PlayListView& list, int column) {
  return list.model()->headerData(column, Qt::Horizontal, Qt::DecorationRole).value<QIcon>();
}

// The click goes to the header's viewport, where a scroll area gets its mouse events. The
// section's position is its left edge in that viewport, and 5 pixels more put the click inside: a
// section at 200 is clicked at 205.
void ClickHeader(playlist::PlayListView& list, int column) {
  QHeaderView* header = list.header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

// A drag from another program (no source widget) carrying `urls`.
bool Drop(QWidget* target, const QList<QUrl>& urls, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
  // Both events keep just a pointer to this object. It may live on the stack because sendEvent
  // returns after the event has been handled.
  QMimeData data;
  data.setUrls(urls);
  const QPointF at(20, 20);
  QDragEnterEvent enter(at.toPoint(), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // As in a real drag, a target that refuses the enter event gets no drop, so the refusal is the
  // result.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // Accepting is not enough: the target must also report a copy. A drop reported as a move would
  // tell the source that it may remove its files.
  return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private:
  // One folder for all cases, not emptied between them. A name that a case expects to be missing
  // ("missing.it", "gone.mod", "missing.m3u", "no-such-folder") must therefore not be written by
  // another case.
  QTemporaryDir files_;
  QString Path(const QString& name) const { return files_.filePath(name); }
  // The list commands take names as bytes in the file system's encoding, while the dialogs answer
  // with QString. So Add() gets Bytes() and a dialog answer gets Path().
  std::string Bytes(const QString& name) const { return QFile::encodeName(Path(name)).toStdString(); }

 private slots:
  // Qt Test calls this before each case and before each data row. Without it the notice's check
  // box, the volume, the window's place and the last file names of one case would change the start
  // of the next.
  void init() {
    QFile::remove(fixtures::SettingsFilePath());
  }

  // A stored place is brought onto the screen, moved as little as can be.
  void placesComeOntoTheScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("placed");
    const QRect screen(0, 0, 800, 600);
    QTest::newRow("inside stays") << QRect(100, 50, 340, 270) << screen << QPoint(100, 50);
    QTest::newRow("past the right and the bottom") << QRect(900, 700, 340, 270) << screen << QPoint(460, 330);
    QTest::newRow("half over the left edge") << QRect(-170, 50, 340, 270) << screen << QPoint(0, 50);
    QTest::newRow("above the top") << QRect(100, -5000, 340, 270) << screen << QPoint(100, 0);
    QTest::newRow("larger than the screen") << QRect(50, 50, 900, 700) << screen << QPoint(0, 0);
    QTest::newRow("a second screen to the right") << QRect(2000, 100, 340, 270) << QRect(800, 0, 1024, 768)
                                                  << QPoint(1484, 100);
  }
  void placesComeOntoTheScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, area);
    QFETCH(QPoint, placed);
    QCOMPARE(app::FormStorage::OnScreen(frame, area), placed);
  }

  // The settings file is looked at before Qt's store is made (which reads
  // it at once): both must name the same file.
  void settingsFileNamedAsQtNamesIt() {
    const QSettings qtStore(QStringLiteral("Korvalen"), QStringLiteral("Music player"));
    QCOMPARE(app::FormStorage::FileName(), qtStore.fileName());
    QCOMPARE(app::FormStorage::FileName(), fixtures::SettingsFilePath());
  }

  void firstMatchingActionTakesTheKey_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<int>("dialogMode");  // -1: no file dialog asked
    QTest::addColumn<QString>("filterStart");
    QTest::newRow("Ctrl+L loads a list") << int(Qt::Key_L) << true << int(app::FileDialogOptions::Mode::OpenFile) << "Music lists";
    QTest::newRow("Ctrl+L loads with an empty list") << int(Qt::Key_L) << false << int(app::FileDialogOptions::Mode::OpenFile) << "Music lists";
    QTest::newRow("Ctrl+S saves the list") << int(Qt::Key_S) << true << int(app::FileDialogOptions::Mode::Save) << "Music lists";
    QTest::newRow("Ctrl+S does nothing without rows") << int(Qt::Key_S) << false << -1 << "";
  }
  // Ctrl+L is shown both on "Load list" and on "Play list", Ctrl+S both on "Save list" and on
  // "Stop play". With rows present the list command must win; with no rows Ctrl+S finds neither
  // saving nor stopping allowed.
  void firstMatchingActionTakesTheKey() {
    QFETCH(int, key);
    QFETCH(bool, withRows);
    QFETCH(int, dialogMode);
    QFETCH(QString, filterStart);
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    if (withRows) start.Add({Bytes("a.mod")});
    start.Key(Qt::Key(key), Qt::ControlModifier);
    // The row that expects no dialog ends here, since there is no request whose mode or filter
    // could be read.
    if (dialogMode < 0) {
      QVERIFY(start.dialogs.fileRequests.empty());
      return;
    }
    QCOMPARE(start.dialogs.fileRequests.size(), 1u);
    QCOMPARE(int(start.dialogs.fileRequests[0].mode), dialogMode);
    QVERIFY(start.dialogs.fileRequests[0].filter.startsWith(filterStart));
    // init() removed the settings, so no earlier name is stored and the dialog starts with
    // "default". With a stored name that one is offered instead, as settingsPersistAcrossStarts
    // checks.
    QCOMPARE(start.dialogs.fileRequests[0].fileName, QStringLiteral("default"));
  }

  // A folder adds the songs under it in name order, numbers as numbers;
  // names given after it follow its songs. Ctrl+Ins asks for a folder.
  void foldersAddTheirSongsInOrder() {
    QDir().mkpath(Path("tree/sub"));
    for (const char* name : {"tree/10 c.mp3", "tree/2 b.mp3", "tree/cover.jpg", "tree/sub/1 a.wav", "tree/notes.txt",
                             "before.mod", "after.mod"})
      fixtures::WriteSized(Path(name), 10);
    const std::string tree = QFile::encodeName(Path("tree")).toStdString();
    const std::vector<std::string> songs = {"2 b.mp3", "10 c.mp3", "1 a.wav"};
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    start.Add({QFile::encodeName(Path("before.mod")).toStdString(), tree, QFile::encodeName(Path("after.mod")).toStdString()});
    QTRY_VERIFY_WITH_TIMEOUT(!start.form->Commands().Adding(), SafetyMs);
    std::vector<std::string> expected = {"before.mod"};
    expected.insert(expected.end(), songs.begin(), songs.end());
    expected.push_back("after.mod");
    QCOMPARE(start.Names(), expected);
    QCOMPARE(start.List().Row(3).Folder, tree + "/sub");

    start.dialogs.fileAnswers.push_back({Path("tree")});
    start.Key(Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(int(start.dialogs.fileRequests.back().mode), int(app::FileDialogOptions::Mode::OpenFolder));
    QTRY_VERIFY_WITH_TIMEOUT(!start.form->Commands().Adding(), SafetyMs);
    expected.insert(expected.end(), songs.begin(), songs.end());
    QCOMPARE(start.Names(), expected);

    // Clearing the list ends a walk under way and drops the names after it.
    start.Add({tree, QFile::encodeName(Path("after.mod")).toStdString()});
    QVERIFY(start.Run(ActionId::ClearList));
    QVERIFY(!start.form->Commands().Adding());
    QTest::qWait(200);
    QCOMPARE(start.List().Count(), 0);
  }

  void insertAddsTheChosenFilesInOrder() {
    const std::string small = fixtures::WriteSized(Path("small.mod"), 1234);
    fixtures::WriteSized(Path("empty.xm"), 0);
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    start.dialogs.fileAnswers.push_back({Path("small.mod"), Path("empty.xm"), Path("missing.it")});
    start.Key(Qt::Key_Insert);
    const std::vector<PlayListItem> rows = start.List().Rows();
    const std::string folder = QFile::encodeName(files_.path()).toStdString();
    const std::vector<PlayListItem> expected = {
        {"small.mod", "1234", folder}, {"empty.xm", "0", folder}, {"missing.it", "file N/A", folder}};
    QCOMPARE(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) QVERIFY(rows[i] == expected[i]);
    // The filter offers every format the player plays, and each alone.
    const QString filter = start.dialogs.fileRequests[0].filter;
    QVERIFY2(filter.startsWith(QStringLiteral("Playable files (")), qPrintable(filter));
    QString playable = filter.section(QStringLiteral(";;"), 0, 0);
    playable = playable.mid(playable.indexOf(QLatin1Char('(')) + 1).chopped(1);
    for (const char* pattern : {"*.umx", "*.mo3", "*.xm", "*.669", "*.stm", "*.mp3", "*.wav", "*.flac", "*.ogg",
                                "*.opus", "*.m4a", "*.wv", "*.ape", "*.m3u"})
      QVERIFY2(playable.split(QLatin1Char(' ')).contains(QString::fromLatin1(pattern)), pattern);
    QVERIFY2(filter.contains(QStringLiteral(";;FLAC (*.flac);;")), qPrintable(filter));
    QVERIFY(filter.endsWith(QStringLiteral(";;All files (*)")));
    QCOMPARE(start.List().SelectedIndex(), -1);
  }

  // The rule runs before the command, so an action whose shown state is
  // stale still does nothing when its rule says no.
  void executeRunsTheUpdateRuleFirst() {
    Start start;
    start.Show();
    start.Add({"/m/a.mod", "/m/b.mod", "/m/c.mod"});
    start.List().SelectRow(1);
    start.form->Actions().UpdateAll();
    QVERIFY(start.form->Actions().Action(ActionId::Up)->isEnabled());
    start.List().SelectRow(0);
    QVERIFY(!start.form->Actions().Action(ActionId::Up)->isEnabled());  // the selection's change ran the rules
    start.form->Actions().Action(ActionId::Up)->setEnabled(true);      // a stale shown state
    QVERIFY(!start.Run(ActionId::Up));
    QCOMPARE(start.Names(), (std::vector<std::string>{"a.mod", "b.mod", "c.mod"}));
    // The refused run also put the shown state right: it was forced to enabled above and is
    // disabled again.
    QVERIFY(!start.form->Actions().Action(ActionId::Up)->isEnabled());

    // Ctrl+Up with the first row selected, Ctrl+Down with the last: nothing.
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    start.Key(Qt::Key_Up, Qt::ControlModifier);
    start.List().SelectRow(2);
    start.Key(Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(start.Names(), (std::vector<std::string>{"a.mod", "b.mod", "c.mod"}));
    QCOMPARE(start.List().SelectedIndex(), 2);
  }

  void updateRulesFollowTheList() {
    Start start;
    start.Show();
    app::ActionList& actions = start.form->Actions();
    // Update runs the action's rule at once and gives its result, so the checks below need no
    // UpdateAll after each change of the list.
    auto enabled = [&](ActionId id) { return actions.Update(id); };
    QVERIFY(enabled(ActionId::Add));
    QVERIFY(enabled(ActionId::LoadList));
    // All of these work on rows, so an empty list turns every one of them off.
    for (ActionId id : {ActionId::ClearList, ActionId::RemoveNA, ActionId::RemoveDub, ActionId::SaveList,
                        ActionId::PlayList, ActionId::Del, ActionId::Play, ActionId::Goto})
      QVERIFY2(!enabled(id), app::RowOf(id).name);
    start.Add({"/m/one.mp3"});
    QVERIFY(enabled(ActionId::ClearList));
    // One row is enough to clear the list but too few to put in another order. Tag editing is off
    // as well, as no row is selected yet.
    QVERIFY(!enabled(ActionId::Shuffle));
    QVERIFY(!enabled(ActionId::Sort));
    QVERIFY(!enabled(ActionId::TagEdit));
    start.List().SelectRow(0);
    QVERIFY(enabled(ActionId::TagEdit));
    QVERIFY(enabled(ActionId::Goto));
    // Row 0 is the only row, so there is no next one; the second row added below turns this on.
    QVERIFY(!enabled(ActionId::Next));
    start.Add({"/m/TWO.MP3"});
    QVERIFY(enabled(ActionId::Shuffle));
    QVERIFY(enabled(ActionId::Next));
    start.List().SelectRow(1);
    QVERIFY(!enabled(ActionId::TagEdit));  // ".MP3" is not ".mp3"
    // Row 1 is selected now, so row 0 comes before it.
    QVERIFY(enabled(ActionId::Prev));
    // Nothing plays yet, so the playing commands stay off.
    QVERIFY(!enabled(ActionId::Pause));
    QVERIFY(!enabled(ActionId::Stop));
    QVERIFY(!enabled(ActionId::SaveFile));

    // The buttons show the states the idle updates give.
    actions.UpdateAll();
    auto* saveSong = start.form->findChild<app::DarkButton*>(QStringLiteral("Color95Button7"));
    auto* options = start.form->findChild<app::DarkButton*>(QStringLiteral("Color95Button8"));
    auto* playList = start.form->findChild<app::DarkButton*>(QStringLiteral("PlayBtn"));
    // findChild gives null for an unknown object name; this check ends the case before a null
    // pointer is used.
    QVERIFY(saveSong && options && playList);
    QVERIFY(!saveSong->isEnabled());
    // The button is off although the rule of the Options action, checked next, says yes. The
    // button's state must therefore not be taken from that action.
    QVERIFY(!options->isEnabled());
    QVERIFY(actions.Update(ActionId::Options));
    QVERIFY(playList->isEnabled());
    QCOMPARE(options->text(), QStringLiteral("Options"));
  }

  void deleteSelectsTheFollowingRow_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("selectedAfter");
    QTest::newRow("middle row") << 3 << 1 << 1;
    QTest::newRow("first row") << 3 << 0 << 0;
    QTest::newRow("last row") << 3 << 2 << -1;
    QTest::newRow("only row") << 1 << 0 << -1;
  }
  // The row after the deleted one moves into its place, so the selected index stays the same. With
  // rows 0, 1, 2 and row 1 deleted, index 1 now holds "2.mod", which is `selected + 1`. After the
  // last row nothing follows, and the selection is -1.
  void deleteSelectsTheFollowingRow() {
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(int, selectedAfter);
    Start start;
    start.Show();
    std::vector<std::string> names;
    for (int i = 0; i < rows; ++i) names.push_back("/m/" + std::to_string(i) + ".mod");
    start.Add(names);
    start.List().SelectRow(selected);
    QVERIFY(start.Run(ActionId::Del));
    QCOMPARE(start.List().Count(), rows - 1);
    QCOMPARE(start.List().SelectedIndex(), selectedAfter);
    // With -1 there is no row to read.
    if (selectedAfter >= 0)
      QCOMPARE(start.List().Row(selectedAfter).EntryName, std::to_string(selected + 1) + ".mod");
  }

  // Traced from a, b, c with c selected: the first Up gives a, c, b, the second c, a, b. The
  // selection goes with the row, from 2 to 1 to 0; otherwise the second Up would move another row.
  void moveUpTwiceReachesTheTop() {
    Start start;
    start.Show();
    start.Add({"/m/a.mod", "/n/b.mod", "/o/c.mod"});
    start.List().SelectRow(2);
    QVERIFY(start.Run(ActionId::Up));
    QVERIFY(start.Run(ActionId::Up));
    QCOMPARE(start.Names(), (std::vector<std::string>{"c.mod", "a.mod", "b.mod"}));
    // Each row has its own folder here, so this shows that the whole row moved and not just its
    // name.
    QCOMPARE(start.List().Row(0).Folder, std::string("/o"));
    QCOMPARE(start.List().SelectedIndex(), 0);
    // At the top the rule refuses the move, and the selection stays on row 0 for the Down that
    // follows.
    QVERIFY(!start.Run(ActionId::Up));
    QVERIFY(start.Run(ActionId::Down));
    QCOMPARE(start.Names(), (std::vector<std::string>{"a.mod", "c.mod", "b.mod"}));
    QCOMPARE(start.List().SelectedIndex(), 1);
  }

  // However far a row is moved, it stays selected and in sight.
  void movedRowStaysInView_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("from");
    QTest::newRow("down from the top") << int(ActionId::Down) << 0;
    QTest::newRow("up from the bottom") << int(ActionId::Up) << 39;
  }
  void movedRowStaysInView() {
    QFETCH(int, action);
    QFETCH(int, from);
    Start start;
    start.Show();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("/m/" + std::to_string(i) + ".mod");
    start.Add(names);
    playlist::PlayListView& list = start.List();
    list.SelectRow(from, playlist::PlayListView::Scroll::IntoView);
    for (int i = 0; i < 19; ++i) QVERIFY(start.Run(ActionId(action)));
    const int at = list.SelectedIndex();
    QCOMPARE(list.Row(at).EntryName, std::to_string(from) + ".mod");
    QVERIFY(list.viewport()->rect().contains(list.visualRect(list.model()->index(at, 0))));
  }

  // What each menu offers, in order; "-" is a separator line.
  void menusOfferTheirCommands_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("manage list") << "ManageMenu"
        << QStringList{"Add to list\tIns", QStringLiteral("Add folder\u2026\tCtrl+Ins"), "Del from list\tDel", "Load list\tCtrl+L", "Save list\tCtrl+S",
                       "Clear list", "-", "Move up\tCtrl+Up", "Move down\tCtrl+Down", "Shuffle list", "Sort alp..",
                       "-", "Remove N/A files", "Remove Dub. files", "-", "Play mode", "-", "Notify when a song starts",
                       "Remember the session"};
    QTest::newRow("tray") << "TrayMenu"
        << QStringList{"Restore main window", "-", "Play list\tCtrl+L", "Stop play\tCtrl+S", "Pause play\tCtrl+P",
                       "Next song\tCtrl+Right", "Previous song\tCtrl+Left", "Volume", "Play mode", "Notify when a song starts", "-", "Exit!"};
    QTest::newRow("list") << "ListMenu"
        << QStringList{"Play from here", "Play song", "Play list\tCtrl+L", "-", "Edit MP3 tag", "Goto folder"};
    QTest::newRow("play mode") << "PlayModeMenu"
        << QStringList{"Repeat off", "Repeat song", "Repeat list", "-", "Shuffle", "-", "Stop after this song"};
  }
  void menusOfferTheirCommands() {
    QFETCH(QString, menu);
    QFETCH(QStringList, texts);
    Start start;
    auto* found = start.form->findChild<QMenu*>(menu);
    QVERIFY(found);
    QStringList shown;
    for (const QAction* action : found->actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(shown, texts);
  }

  // Header clicks flip the direction every time; sizes sort as numbers,
  // names by byte value; only the clicked column shows a triangle.
  void headerClicksSortAndMarkTheColumn() {
    fixtures::WriteSized(Path("nine.mod"), 9);
    fixtures::WriteSized(Path("ten.mod"), 10);
    fixtures::WriteSized(Path("Big.mod"), 1000);
    Start start;
    start.Show();
    start.Add({Bytes("nine.mod"), Bytes("ten.mod"), Bytes("Big.mod")});
    playlist::PlayListView& list = start.List();
    const QImage down = PictureOf(app::ImageListIcon(3)), up = PictureOf(app::ImageListIcon(4));
    QVERIFY(down != up);

    ClickHeader(list, 1);  // first click: descending
    QCOMPARE(start.Names(), (std::vector<std::string>{"Big.mod", "ten.mod", "nine.mod"}));
    QCOMPARE(PictureOf(HeaderIcon(list, 1)), down);
    QVERIFY(HeaderIcon(list, 0).isNull());
    QVERIFY(HeaderIcon(list, 2).isNull());

    ClickHeader(list, 1);  // same column again: ascending, 9 before 10
    QCOMPARE(start.Names(), (std::vector<std::string>{"nine.mod", "ten.mod", "Big.mod"}));
    QCOMPARE(PictureOf(HeaderIcon(list, 1)), up);

    ClickHeader(list, 0);  // another column: descending again
    QCOMPARE(start.Names(), (std::vector<std::string>{"ten.mod", "nine.mod", "Big.mod"}));
    QCOMPARE(PictureOf(HeaderIcon(list, 0)), down);
    QVERIFY(HeaderIcon(list, 1).isNull());

    ClickHeader(list, 0);  // ascending by bytes: capitals first
    QCOMPARE(start.Names(), (std::vector<std::string>{"Big.mod", "nine.mod", "ten.mod"}));
    ClickHeader(list, 2);  // descending by folder: all equal, order kept
    QCOMPARE(start.Names(), (std::vector<std::string>{"Big.mod", "nine.mod", "ten.mod"}));

    // "Sort" keeps the direction of the last click and the header pictures.
    QVERIFY(start.Run(ActionId::Sort));
    QCOMPARE(start.Names(), (std::vector<std::string>{"ten.mod", "nine.mod", "Big.mod"}));
    QCOMPARE(PictureOf(HeaderIcon(list, 2)), down);
    QVERIFY(HeaderIcon(list, 0).isNull());
  }

  // No header was clicked in this start, so Sort goes upwards. c.mod moves from index 0 to index
  // 2, and the selection must follow the row rather than stay at index 0.
  void sortKeepsTheSelectedRowSelected() {
    Start start;
    start.Show();
    start.Add({"/m/c.mod", "/m/a.mod", "/m/b.mod"});
    start.List().SelectRow(0);
    QVERIFY(start.Run(ActionId::Sort));
    QCOMPARE(start.Names(), (std::vector<std::string>{"a.mod", "b.mod", "c.mod"}));
    QCOMPARE(start.List().SelectedIndex(), 2);
  }

  // The generator starts at 0 in every run, so two starts shuffle alike;
  // the sort key is what it was before.
  void shuffleIsTheSameAfterEveryStart() {
    std::vector<std::string> names;
    // Counting from 10 keeps every number at two digits ("song10" to "song21"), so the names are
    // already in byte order and `expected` below needs no sorting.
    for (int i = 0; i < 12; ++i) names.push_back("/m/song" + std::to_string(10 + i) + ".mod");
    std::vector<std::vector<std::string>> orders[2];
    for (auto& runOrders : orders) {
      // Made inside the loop, so both runs happen in one process: making a new player must set the
      // generator back, not just starting the program.
      Start start;
      start.Show();
      start.Add(names);
      // Sets the sort key to the folder. All the rows are in "/m", so their order does not change
      // before the first shuffle.
      ClickHeader(start.List(), 2);
      for (int turn = 0; turn < 3; ++turn) {
        QVERIFY(start.Run(ActionId::Shuffle));
        runOrders.push_back(start.Names());
      }
      QCOMPARE(int(start.form->Commands().CurrentSortKey()), int(playlist::SortKey::Folder));
      // Sorting the last order and comparing it with all the names shows that three shuffles lost
      // no row and doubled none.
      std::vector<std::string> sorted = runOrders.back();
      std::sort(sorted.begin(), sorted.end());
      std::vector<std::string> expected;
      // Drops the three characters of "/m/", as the list keeps the folder apart from the name.
      for (const std::string& name : names) expected.push_back(name.substr(3));
      QCOMPARE(sorted, expected);
    }
    QCOMPARE(orders[0], orders[1]);
    // Within one run the generator goes on, so the second shuffle must not give the first order
    // again.
    QVERIFY(orders[0][0] != orders[0][1]);
  }

  void removeCommandsKeepTheRightRows() {
    fixtures::WriteSized(Path("here.mod"), 5);
    fixtures::WriteSized(Path("empty.mod"), 0);
    Start start;
    start.Show();
    start.Add({Bytes("gone.mod"), Bytes("empty.mod"), Bytes("here.mod"), "/x/here.mod", "/y/Here.mod"});
    QVERIFY(start.Run(ActionId::RemoveDub));
    // Duplicates are found by name alone, whatever the folder, and with capitals told apart:
    // "Here.mod" stays beside "here.mod".
    QCOMPARE(start.Names(), (std::vector<std::string>{"gone.mod", "empty.mod", "here.mod", "Here.mod"}));
    // Of the two "here.mod" rows the later one, from "/x", is the one kept.
    QCOMPARE(start.List().Row(2).Folder, std::string("/x"));
    start.Add({Bytes("here.mod")});
    QVERIFY(start.Run(ActionId::RemoveNA));
    // Four of the five rows go: gone.mod, /x/here.mod and /y/Here.mod do not exist, and empty.mod
    // has size 0. The row just added is the one with a real file that is not empty.
    QCOMPARE(start.Names(), (std::vector<std::string>{"here.mod"}));
    QCOMPARE(start.List().Row(0).Folder, QFile::encodeName(files_.path()).toStdString());
  }

  // Loading replaces the list; lines end in CR, LF or CR LF, blank lines add
  // nothing, a "#" line is a comment, a zero byte ends the text, nested lists add their
  // rows in place and a list that names itself ends.
  void loadListReadsEveryLineEnding() {
    const QString inner = Path("inner.m3u"), outer = Path("outer.m3u");
    fixtures::WriteBytes(inner, "/i/one.xm\n" + QFile::encodeName(outer) + "\r\n/i/two.it");
    static const char tail[] = "\r\n/o/ c.mtm \r\n/o/last.mod\0/o/after-zero.mod\r\n";
    fixtures::WriteBytes(outer, QByteArray("#EXTM3U\r\n\r\n/o/a.mod\r/o/b.s3m\n\n") + QFile::encodeName(inner) +
                                    QByteArray(tail, sizeof tail - 1));
    Start start;
    start.Show();
    start.Add({"/old/row.mod"});
    start.dialogs.fileAnswers.push_back({outer});
    QVERIFY(start.Run(ActionId::LoadList));
    QCOMPARE(start.Names(), (std::vector<std::string>{"a.mod", "b.s3m", "one.xm", "two.it", " c.mtm ", "last.mod"}));
    QCOMPARE(start.List().Row(0).Folder, std::string("/o"));
    QCOMPARE(start.List().Row(0).SizeText, std::string("file N/A"));
    QCOMPARE(start.List().Row(4).Folder, std::string("/o"));

    // Cancel leaves the list alone; adding a list appends its rows.
    QVERIFY(start.Run(ActionId::LoadList));
    QCOMPARE(start.List().Count(), 6);
    start.dialogs.fileAnswers.push_back({inner});
    QVERIFY(start.Run(ActionId::Add));
    QCOMPARE(start.List().Count(), 6 + 6);
  }

  void listFileFailuresShowTheErrorBox() {
    Start start;
    start.Show();
    start.Add({"/m/a.mod"});
    const QString missing = Path("missing.m3u");
    start.dialogs.fileAnswers.push_back({missing});
    QVERIFY(start.Run(ActionId::LoadList));
    QCOMPARE(start.List().Count(), 0);  // cleared before the failure
    QCOMPARE(start.dialogs.messages.size(), 1u);
    QCOMPARE(start.dialogs.messages[0].caption, app::ApplicationTitle);
    QCOMPARE(start.dialogs.messages[0].text, "Cannot open file " + missing + ".");

    // The failed load left the list empty, and the rule of SaveList refuses an empty list, so a
    // row is needed to reach the dialog.
    start.Add({"/m/a.mod"});
    // The folder does not exist, so the file cannot be created.
    const QString unwritable = Path("no-such-folder/list.m3u");
    start.dialogs.fileAnswers.push_back({unwritable});
    QVERIFY(start.Run(ActionId::SaveList));
    QCOMPARE(start.dialogs.messages.size(), 2u);
    QCOMPARE(start.dialogs.messages[1].text, "Cannot create file " + unwritable + ".");
    QVERIFY(!QFile::exists(unwritable));
    QCOMPARE(start.List().Count(), 1);  // the program goes on
  }

  // Commands that fail while an error box is open (the desktop's controls
  // go on meanwhile): the same message again is counted in the open box, a
  // new one waits until the box has closed and shows once, however often it
  // came. No box opens over another.
  void errorBoxesDoNotStack() {
    Start start;
    start.Show();
    const QString missing = Path("missing.m3u"), other = Path("other.m3u");
    const auto load = [&](const QString& list) {
      start.dialogs.fileAnswers.push_back({list});
      QVERIFY(start.Run(ActionId::LoadList));
    };
    std::size_t deepest = 0;
    bool failedMore = false;
    start.dialogs.onMessage = [&](const fixtures::ScriptedDialogs::Message&) {
      deepest = std::max(deepest, start.dialogs.openMessages.size());
      if (failedMore) return;
      failedMore = true;
      load(missing);
      load(other);
      load(missing);
      load(other);
    };
    load(missing);
    QCOMPARE(deepest, 1u);
    QCOMPARE(start.dialogs.messages.size(), 2u);
    QCOMPARE(start.dialogs.messages[0].text, "Cannot open file " + missing + ".\n(3 times)");
    QCOMPARE(start.dialogs.messages[1].text, "Cannot open file " + other + ".");
    // Once the boxes have closed, the next failure has a box of its own.
    start.dialogs.onMessage = nullptr;
    load(missing);
    QCOMPARE(start.dialogs.messages.size(), 3u);
    QCOMPARE(start.dialogs.messages[2].text, "Cannot open file " + missing + ".");
  }

  // Saved bytes: full paths with CR LF after each; a row in "/" is saved as
  // "//name" and comes back with the folder "//".
  void saveListWritesTheFormatAndLoadsBack() {
    fixtures::WriteSized(Path("a.mod"), 3);
    Start start;
    start.Show();
    // Three kinds of folder: a usual one, the root "/", and none at all for the bare name.
    start.Add({Bytes("a.mod"), "/b.xm", "rel.it"});
    const QString saved = Path("saved.m3u");
    // The old content is longer than the new, so a save that did not cut the file first would
    // leave a rest of it at the end and fail the comparison of bytes.
    fixtures::WriteBytes(saved, "old content that is longer than the new one, to be replaced\r\n");
    start.dialogs.fileAnswers.push_back({saved});
    QVERIFY(start.Run(ActionId::SaveList));
    // Each line is folder, slash, name. For "/b.xm" the folder is "/", which gives "/" + "/" +
    // "b.xm"; for "rel.it" the folder is empty, which gives "/rel.it".
    QCOMPARE(fixtures::ReadAll(saved), QFile::encodeName(Path("a.mod")) + "\r\n//b.xm\r\n/rel.it\r\n");

    start.dialogs.fileAnswers.push_back({saved});
    QVERIFY(start.Run(ActionId::LoadList));
    const std::vector<PlayListItem> rows = start.List().Rows();
    QCOMPARE(rows.size(), 3u);
    // The file holds paths and no sizes, so the "3" was measured again while loading.
    QVERIFY((rows[0] == PlayListItem{"a.mod", "3", QFile::encodeName(files_.path()).toStdString()}));
    QVERIFY((rows[1] == PlayListItem{"b.xm", "file N/A", "//"}));
    QVERIFY((rows[2] == PlayListItem{"rel.it", "file N/A", "/"}));
  }

  // A name with a line break cannot be one line of a list: Save writes the
  // other rows, and a box names the rows left out; the list loads back as
  // it was saved, never with a name split in two.
  void saveListNeverSplitsAName() {
    Start start;
    start.Show();
    start.Add({"/m/a.mod", "/m/new\nline.wav", "/m/b.xm", "/m/cr\rname.it"});
    const QString saved = Path("lines.m3u");
    start.dialogs.fileAnswers.push_back({saved});
    QVERIFY(start.Run(ActionId::SaveList));
    QCOMPARE(fixtures::ReadAll(saved), QByteArray("/m/a.mod\r\n/m/b.xm\r\n"));
    QCOMPARE(start.dialogs.messages.size(), 1u);
    QCOMPARE(start.dialogs.messages[0].text, "Not saved in " + saved +
                                                 ", as a list line cannot hold a line break: "
                                                 "/m/new\\nline.wav, /m/cr\\rname.it.");
    QCOMPARE(start.List().Count(), 4);  // the list itself is as it was
  }

  // Save over a list the user may not write asks first, as the tag editor
  // does: Cancel leaves it, Yes replaces it and it stays read-only.
  void saveListAsksBeforeReplacingAReadOnlyList() {
    const QString saved = Path("kept.m3u");
    fixtures::WriteBytes(saved, "/old/a.mod\r\n");
    QVERIFY(QFile::setPermissions(saved, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    Start start;
    start.Show();
    start.Add({"/m/new.mod"});
    for (const bool yes : {false, true}) {
      start.dialogs.fileAnswers.push_back({saved});
      start.dialogs.confirmAnswers.push_back(yes);
      QVERIFY(start.Run(ActionId::SaveList));
      QCOMPARE(start.dialogs.confirmations.size(), yes ? 2u : 1u);
      QCOMPARE(start.dialogs.confirmations.back().text,
               "file is readonly: " + saved + "\rReplace it with this list?");
      QCOMPARE(fixtures::ReadAll(saved), QByteArray(yes ? "/m/new.mod\r\n" : "/old/a.mod\r\n"));
    }
    QVERIFY(!(QFileInfo(saved).permissions() & QFileDevice::WriteOwner));
    QVERIFY(start.dialogs.messages.empty());
    // A list the user may write is replaced without a question.
    QVERIFY(QFile::setPermissions(saved, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    start.dialogs.fileAnswers.push_back({saved});
    QVERIFY(start.Run(ActionId::SaveList));
    QCOMPARE(start.dialogs.confirmations.size(), 2u);
  }

  void dropsAddFilesAndListsInOrder() {
    const QString list = Path("dropped.m3u");
    fixtures::WriteBytes(list, "/l/one.mod\r\n/l/two.mod\r\n");
    Start start;
    start.Show();
    // The viewport is the target because an item view gets its drag and drop events there.
    QWidget* target = start.List().viewport();
    QVERIFY(Drop(target, {QUrl::fromLocalFile("/d/first.xm"), QUrl::fromLocalFile(list),
                          QUrl::fromLocalFile("/d/Last.MOD")}));
    // The dropped list is replaced by its rows in its own place, between the two files, and an
    // extension in capitals is taken as well.
    QCOMPARE(start.Names(), (std::vector<std::string>{"first.xm", "one.mod", "two.mod", "Last.MOD"}));
    // Only copying is offered: a drop that can only move is refused, and so
    // is one without local files.
    QVERIFY(!Drop(target, {QUrl::fromLocalFile("/d/moved.xm")}, Qt::MoveAction));
    QVERIFY(!Drop(target, {QUrl(QStringLiteral("https://example.org/a.mod"))}));
    // Neither refused drop left a row behind: first.xm, the list's two names and Last.MOD make
    // four.
    QCOMPARE(start.List().Count(), 4);
  }

  void commandLineNamesAreAddedWhenShown() {
    const char* argv[] = {"korvalen-player", "A.XM", "/abs/b.mp3", "", "../up/c.mod"};
    const std::vector<std::string> names = app::CommandLineNames(5, argv, "/work/dir");
    // The program's own name and the empty argument are left out, and an absolute name stays as it
    // is. A relative one gets the working folder in front, with its ".." left unresolved.
    QCOMPARE(names, (std::vector<std::string>{"/work/dir/A.XM", "/abs/b.mp3", "/work/dir/../up/c.mod"}));
    // The notice opens first; the names are added once it is closed.
    Start start(names, /*showNotice=*/true);
    // Stays -1 if the notice does not open, so the 0 expected below proves both that it opened and
    // that no row had been added by then.
    int rowsWhileNoticeOpen = -1;
    start.dialogs.onModal = [&](QDialog&) { rowsWhileNoticeOpen = start.List().Count(); };
    QCOMPARE(start.List().Count(), 0);
    start.Show();
    QCOMPARE(rowsWhileNoticeOpen, 0);
    QCOMPARE(start.Names(), (std::vector<std::string>{"A.XM", "b.mp3", "c.mod"}));
    QCOMPARE(start.List().Row(0).Folder, std::string("/work/dir"));
    QCOMPARE(start.List().SelectedIndex(), -1);
    QVERIFY(!start.form->Actions().Update(ActionId::Stop));  // nothing plays
  }

  // A list among the names that cannot be read is reported, and the names
  // after it still go in, all in one batch.
  void aCommandLineListThatFailsLeavesTheOthers() {
    const std::string pipe = Bytes("pipe.m3u");
    QVERIFY(mkfifo(pipe.c_str(), 0600) == 0);
    Start start({"/m/a.mod", pipe, "/m/b.mod"});
    start.Show();
    QCOMPARE(start.Names(), (std::vector<std::string>{"a.mod", "b.mod"}));
    QTRY_COMPARE(start.dialogs.messages.size(), std::size_t(1));
    QVERIFY(start.dialogs.messages[0].text.contains(QStringLiteral("pipe.m3u")));
  }

  // The notice: shown at the first start with its box checked; cleared and
  // closed by the close box, it stays away at the next start, and Ctrl+Z
  // still shows it. The site button opens the address each time.
  // Gone to the tray with a modal dialog open, the window comes back with
  // the dialog over it, still open, and stays on top.
  void trayRoundTripBringsTheOpenDialogBack() {
    Start start({}, /*showNotice=*/true);
    bool checked = false;
    // Runs while the notice is open during Show(), so the steps of this case happen inside the
    // form's start.
    start.dialogs.onModal = [&](QDialog& dialog) {
      // The second round shows that coming back leaves the window and the dialog fit to go to the
      // tray again.
      for (int round = 0; round < 2; ++round) {
        start.form->HideToTray();
        QVERIFY(!start.form->isVisible());
        QVERIFY(dialog.isMinimized());
        QVERIFY(start.form->Actions().Execute(ActionId::Restore));
        QVERIFY(start.form->isVisible());
        QVERIFY(dialog.isVisible() && !dialog.isMinimized());
        QVERIFY(start.form->windowFlags() & Qt::WindowStaysOnTopHint);
      }
      // Without this flag the case would also pass if the notice did not open and the handler was
      // not called.
      checked = true;
      dialog.close();
    };
    start.Show();
    QVERIFY(checked);
  }

  // Closing the window (Exit from the tray's menu) closes an open dialog too.
  void closingTheWindowClosesAnOpenDialog() {
    Start start({}, /*showNotice=*/true);
    // Turns true only inside the handler, so a notice that does not open fails the case too.
    bool closedWithIt = false;
    start.dialogs.onModal = [&](QDialog& dialog) {
      start.form->close();
      closedWithIt = !dialog.isVisible() && start.form->IsClosed();
    };
    start.Show();
    QVERIFY(closedWithIt);
  }

  // Edit MP3 tag opens the editor on the row's full path, for ".mp3" only;
  // Goto folder opens the row's folder.
  void entryActionsOnTheSelectedRow() {
    Start start;
    start.Show();
    std::vector<std::string> edited;
    // Puts a recorder in place of the editor: the case sees which path is handed over, and no
    // editor opens.
    start.form->SetTagEditor([&](const std::string& path) { edited.push_back(path); });
    start.Add({"/m/a.mp3", "/m/B.MP3", "/m/c.xm"});
    // No row is selected yet, so both actions are refused.
    QVERIFY(!start.Run(ActionId::TagEdit));
    QVERIFY(!start.Run(ActionId::Goto));
    start.List().SelectRow(0);
    QVERIFY(start.Run(ActionId::TagEdit));
    QCOMPARE(edited, std::vector<std::string>{"/m/a.mp3"});
    // One row has the extension in capitals, the other is no MP3 at all; both must be refused.
    for (int row : {1, 2}) {
      start.List().SelectRow(row);
      QVERIFY(!start.Run(ActionId::TagEdit));
    }
    QVERIFY(start.Run(ActionId::Goto));
    // The loop left row 2 ("/m/c.xm") selected, so Goto works for files of any kind while tag
    // editing does not.
    QCOMPARE(start.dialogs.openedUrls.back(), QUrl::fromLocalFile(QStringLiteral("/m")));
  }

  void noticeFollowsItsCheckBox() {
    {
      // Each start has a block of its own, so the first is closed and destroyed before the
      // settings file is read and the next start begins.
      Start first({}, /*showNotice=*/true);
      first.dialogs.onModal = [](QDialog& dialog) {
        auto& notice = static_cast<app::TMusicOptionsForm&>(dialog);
        QVERIFY(notice.ShowWarnBox()->isChecked());
        // Clicked twice to show that the button leaves the notice open and opens the address anew
        // for each click.
        QTest::mouseClick(notice.SiteButton(), Qt::LeftButton);
        QTest::mouseClick(notice.SiteButton(), Qt::LeftButton);
        QVERIFY(notice.isVisible());
        notice.ShowWarnBox()->setChecked(false);
        notice.close();
      };
      first.Show();
      QCOMPARE(first.dialogs.modalRuns.size(), 1u);
      QCOMPARE(first.dialogs.openedUrls.size(), 2u);
      QCOMPARE(first.dialogs.openedUrls[0], QUrl(app::TMusicOptionsForm::DefaultSiteAddress));
    }
    QVERIFY(fixtures::ReadAll(fixtures::SettingsFilePath()).contains("ShowWarn_Checked=False"));
    {
      // showNotice only keeps Start from writing the setting; the "False" saved by the first start
      // is what keeps the notice away here.
      Start second({}, /*showNotice=*/true);
      second.Show();
      QVERIFY(second.dialogs.modalRuns.empty());
      QVERIFY(QTest::qWaitForWindowActive(second.form.get()));
      // Starts as true, so the check below holds only if the handler ran and found the box
      // cleared.
      bool boxChecked = true;
      second.dialogs.onModal = [&](QDialog& dialog) {
        boxChecked = static_cast<app::TMusicOptionsForm&>(dialog).ShowWarnBox()->isChecked();
        // Checked again and closed by the other button this time; the third start shows the
        // notice, so this way of closing saves the box too.
        static_cast<app::TMusicOptionsForm&>(dialog).ShowWarnBox()->setChecked(true);
        QTest::mouseClick(static_cast<app::TMusicOptionsForm&>(dialog).NextButton(), Qt::LeftButton);
      };
      second.Key(Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(second.dialogs.modalRuns.size(), 1u);
      QVERIFY(!boxChecked);
    }
    Start third({}, /*showNotice=*/true);
    third.Show();
    QCOMPARE(third.dialogs.modalRuns.size(), 1u);
  }

  void noticeShowsItsText() {
    const QString& text = app::TMusicOptionsForm::NoticeText;
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Checked before the lines are read by index, the highest of which is 12.
    QVERIFY(lines.size() > 13);
    QCOMPARE(lines[0], QString());
    QCOMPARE(lines[1], QStringLiteral("Это тестовая версия программы"));
    QCOMPARE(lines[8], QStringLiteral("А также имеется несколько багов "));
    QCOMPARE(lines[11], QString(28, u'='));
    QCOMPARE(lines[12], QString());
  }

  // The four dialogs' last names and the window's place survive a restart.
  void settingsPersistAcrossStarts() {
    const QString list = Path("kept.m3u");
    fixtures::WriteBytes(list, "/k/a.mod\r\n");
    QPoint placed;
    {
      Start first;
      first.Show();
      first.dialogs.fileAnswers.push_back({list});
      QVERIFY(first.Run(ActionId::LoadList));
      first.dialogs.fileAnswers.push_back({Path("saved.m3u")});
      QVERIFY(first.Run(ActionId::SaveList));
      first.dialogs.fileAnswers.push_back({list});
      QVERIFY(first.Run(ActionId::Add));
      // Moved by an offset from where it opened, so the place differs from the one a start without
      // settings begins with.
      first.form->move(first.form->pos() + QPoint(17, 23));
      // Read back from the window instead of computed, so what is compared later is the place the
      // window really reports.
      placed = first.form->pos();
      QVERIFY(first.Run(ActionId::Exit));
      QVERIFY(first.form->IsClosed());
    }
    const QByteArray settings = fixtures::ReadAll(fixtures::SettingsFilePath());
    QVERIFY(settings.contains("[Options]"));
    QVERIFY(settings.contains("OpenListDialog_FileName=" + list.toUtf8()));

    Start second;
    second.Show();
    QCOMPARE(second.form->pos(), placed);
    // With no answers queued all three dialogs of this start are cancelled, but each request is
    // still recorded with the file name it offered.
    QVERIFY(second.Run(ActionId::LoadList));
    QVERIFY(second.Run(ActionId::Add));
    // SaveList needs a row, and the cancelled Add brought none.
    second.Add({"/x.mod"});
    QVERIFY(second.Run(ActionId::SaveList));
    QCOMPARE(second.dialogs.fileRequests.size(), 3u);
    // The requests stand in the order of the commands: load, add, save. Loading and adding were
    // both given kept.m3u, saving was given saved.m3u.
    QCOMPARE(second.dialogs.fileRequests[0].fileName, list);
    QCOMPARE(second.dialogs.fileRequests[1].fileName, list);
    QCOMPARE(second.dialogs.fileRequests[2].fileName, Path("saved.m3u"));
  }

  // The volume is kept in the settings and given to the layer at the next
  // start; a value that is no number is passed over.
  void volumeIsKeptAcrossStarts() {
    {
      Start first;
      first.Show();
      first.form->Volume().SetLevel(0.4);
      QVERIFY(first.Run(ActionId::Exit));
    }
    QVERIFY(fixtures::ReadAll(fixtures::SettingsFilePath()).contains("Volume=0.40"));
    {
      Start second;
      QCOMPARE(second.form->Volume().Level(), 0.4);
      second.Show();  // the sound output opens once the window shows
      QCOMPARE(SND_GetVolume(), std::round(0.4 * 0.4 * 0.4 * 65536) / 65536);
    }
    app::FormStorage(QStringLiteral("Options")).WriteString(QStringLiteral("Volume"), QStringLiteral("loud"));
    Start third;
    QCOMPARE(third.form->Volume().Level(), 1.0);
    third.Show();
    QCOMPARE(SND_GetVolume(), 1.0);
  }

  void soundStartProblemsAreTold() {
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    {
      // The window first: the sound output is tried once it shows, and the
      // box comes over it.
      Start start;
      QVERIFY(start.dialogs.messages.empty());
      bool windowShown = false;
      start.dialogs.onMessage = [&](const ScriptedDialogs::Message&) { windowShown = start.form->isVisible(); };
      start.Show();
      QVERIFY(windowShown);
      QCOMPARE(start.dialogs.messages.size(), 1u);
      QCOMPARE(start.dialogs.messages[0].caption, QStringLiteral("Error"));
      QCOMPARE(start.dialogs.messages[0].text, QStringLiteral("Can't initialize digital sound system"));
    }
    qputenv("SDL_AUDIODRIVER", driver);
    Start working;
    working.Show();
    QVERIFY(working.dialogs.messages.empty());
  }

  // Without a tray, minimising keeps the window reachable.
  void minimiseWithoutTrayKeepsTheWindow() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this desktop has a tray");
    Start start;
    start.Show();
    start.form->showMinimized();
    QVERIFY(start.form->isMinimized());
    // What the window does in reply runs from posted events (a zero timer
    // among them): all of them are handled here, so a hide would show.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(start.form->isVisible());
    // Restore does not depend on a tray: it also brings back a window that is merely minimised.
    QVERIFY(start.Run(ActionId::Restore));
    QVERIFY(!start.form->isMinimized());
  }

  // A larger window: the list takes the added room; below it, each control
  // moves down with the list's bottom edge, and its sides move right by
  // none, half or all of the added width. The layout's size is the
  // smallest.
  void controlsFollowTheList_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("leftHalves");
    QTest::addColumn<int>("rightHalves");
    QTest::newRow("song name label keeps its left, widens") << "SongNameLabel" << 0 << 2;
    QTest::newRow("song bar widens") << "SongProgress" << 0 << 2;
    QTest::newRow("total bar widens") << "TotalProgress" << 0 << 2;
    QTest::newRow("left meter takes the left half") << "LeftChannel" << 0 << 1;
    QTest::newRow("right meter takes the right half") << "RightChannel" << 1 << 2;
    QTest::newRow("label keeps its left") << "Label3" << 0 << 0;
    QTest::newRow("right meter's label moves half") << "Label5" << 1 << 1;
    QTest::newRow("Play list keeps its left") << "PlayBtn" << 0 << 0;
    QTest::newRow("Pause keeps to the middle") << "Color95Button11" << 1 << 1;
    QTest::newRow("Stop keeps to the panels' right") << "Color95Button12" << 2 << 2;
    QTest::newRow("Manage list keeps to the right") << "Color95Button1" << 2 << 2;
    QTest::newRow("Exit keeps to the right") << "Color95Button9" << 2 << 2;
  }
  // The first start opens larger than the smallest size, so that the list
  // shows its later columns, within the screen and centred on it.
  void theFirstStartMakesRoomForTheColumns() {
    Start start;
    start.Show();
    const TMainForm& form = *start.form;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(form.width() > TMainForm::ClientWidth);
    QVERIFY(form.height() > TMainForm::ClientHeight);
    QVERIFY2(area.contains(form.geometry()), qPrintable(QStringLiteral("%1x%2").arg(form.width()).arg(form.height())));
    QVERIFY((form.geometry().center() - area.center()).manhattanLength() <= 2);
    QVERIFY(start.List().viewport()->width() > 442);
  }

  void controlsFollowTheList() {
    QFETCH(QString, control);
    QFETCH(int, leftHalves);
    QFETCH(int, rightHalves);
    Start start;
    start.Show();
    TMainForm& form = *start.form;
    QCOMPARE(form.minimumSize(), QSize(TMainForm::ClientWidth, TMainForm::ClientHeight));
    form.resize(1, 1);
    QCOMPARE(form.size(), form.minimumSize());
    auto* widget = form.findChild<QWidget*>(control);
    QVERIFY(widget);
    const QRect small = widget->geometry();
    const QRect smallList = form.List().geometry();
    const auto part = [](int halves, int width) { return halves == 0 ? 0 : halves == 1 ? width / 2 : width; };
    for (const QSize extra : {QSize(301, 120), QSize(80, 0), QSize(0, 40), QSize(0, 0)}) {
      form.resize(form.minimumSize() + extra);
      QCOMPARE(form.size(), form.minimumSize() + extra);
      QCOMPARE(form.List().geometry(), smallList.adjusted(0, 0, extra.width(), extra.height()));
      const QRect at = widget->geometry();
      QCOMPARE(at.left(), small.left() + part(leftHalves, extra.width()));
      QCOMPARE(at.right(), small.right() + part(rightHalves, extra.width()));
      QCOMPARE(at.top(), small.top() + extra.height());
      QCOMPARE(at.height(), small.height());
    }
    form.resize(200, 100);  // no smaller than the layout
    QCOMPARE(form.size(), form.minimumSize());
  }

  // A change of the volume, from any side, shows in the name's label for a
  // moment, and the tray menu's nearest level is checked.
  void volumeChangesAreShownAndMarked() {
    Start start;
    start.Show();
    auto* label = start.form->findChild<QLabel*>(QStringLiteral("SongNameLabel"));
    auto* menu = start.form->findChild<QMenu*>(QStringLiteral("VolumeMenu"));
    QVERIFY(label && menu);
    const QString name = label->text();
    const auto checked = [menu] {
      QStringList texts;
      for (QAction* action : menu->actions())
        if (action->isChecked()) texts << action->text();
      return texts.join(u',');
    };
    app::VolumeControl& volume = start.form->Volume();
    struct Change {
      std::function<void()> make;
      const char* shown;
      const char* marked;
    };
    const Change changes[] = {
        {[&] { volume.SetLevel(0.9); }, "Volume 90 %", "100 %"},
        {[&] { start.Key(Qt::Key_Down, Qt::AltModifier); }, "Volume 85 %", "75 %"},
        {[&] { volume.SetLevel(0.62); }, "Volume 62 %", "50 %"},
        {[&] { volume.SetLevel(0.13); }, "Volume 13 %", "25 %"},
        {[&] { volume.SetLevel(0.1); }, "Volume 10 %", "Mute"},
    };
    for (const Change& change : changes) {
      change.make();
      QCOMPARE(label->text(), QString::fromUtf8(change.shown));
      QCOMPARE(checked(), QString::fromUtf8(change.marked));
    }
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), name, app::PlayerControl::VolumeNoticeMs * 3);
  }

  // Tab goes from the list through every enabled button, in reading order
  // as they sit on the window, and back to the list; Shift+Tab the other
  // way. Which buttons are enabled follows the list and the playing.
  void tabReachesEveryEnabledButtonInOrder_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("empty list") << 0 << false << QStringList{"Manage list", "Open && play", "Exit!"};
    QTest::newRow("a middle row selected")
        << 3 << false << QStringList{"Manage list", "Play list", "Open && play", "Previous", "Next", "Exit!"};
    QTest::newRow("a middle song playing")
        << 3 << true
        << QStringList{"Manage list", "Save song", "Play list", "Pause play", "Stop play", "Open && play",
                       "Previous", "Next", "Exit!"};
  }
  void tabReachesEveryEnabledButtonInOrder() {
    QFETCH(int, rows);
    QFETCH(bool, playing);
    QFETCH(QStringList, order);
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    std::vector<std::string> songs;
    for (int i = 0; i < rows; ++i) {
      songs.push_back(Bytes(QStringLiteral("tab%1.wav").arg(i)));
      fixtures::writeWav16(songs.back(), 44100, 2, std::vector<std::int16_t>(44100 * 2 * 20, 500));
    }
    start.Add(songs);
    if (rows > 0) start.List().SelectRow(1);
    if (playing) {
      QVERIFY(start.Run(ActionId::Play));
      QTRY_COMPARE_WITH_TIMEOUT(start.form->Player().CurrentStatus(), app::PlayerControl::Status::Playing, SafetyMs);
    }
    start.form->Actions().UpdateAll();
    for (const bool forward : {true, false}) {
      start.List().setFocus(Qt::OtherFocusReason);
      QCOMPARE(Focused(start), QStringLiteral("list"));
      QStringList expected = order;
      if (!forward) std::reverse(expected.begin(), expected.end());
      expected << QStringLiteral("list");
      QStringList visited;
      while (visited.size() < expected.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        visited << Focused(start);
      }
      QCOMPARE(visited, expected);
    }
  }

  // Space, Return and Enter on a focused button press it once however long
  // they are held: a command runs once, the drop-down button opens its
  // menu once (Down too). The key goes no further: the list behind keeps
  // its row and is not activated.
  void keysPressTheFocusedButtonOnce_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    const int none = Qt::NoModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("Return on Open & play") << "Color95Button6" << int(Qt::Key_Return) << none;
    QTest::newRow("keypad Enter on Open & play") << "Color95Button6" << int(Qt::Key_Enter) << keypad;
    QTest::newRow("Space on Open & play") << "Color95Button6" << int(Qt::Key_Space) << none;
    QTest::newRow("Return on Manage list") << "Color95Button1" << int(Qt::Key_Return) << none;
    QTest::newRow("Space on Manage list") << "Color95Button1" << int(Qt::Key_Space) << none;
    QTest::newRow("Down on Manage list") << "Color95Button1" << int(Qt::Key_Down) << none;
  }
  void keysPressTheFocusedButtonOnce() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    start.Add({Bytes("a.mod"), Bytes("b.mod")});
    start.List().SelectRow(0);
    QSignalSpy activated(&start.List(), &QAbstractItemView::activated);
    auto* pressed = start.form->findChild<app::DarkButton*>(button);
    QVERIFY(pressed);
    QSignalSpy presses(pressed, &QAbstractButton::pressed);
    QMenu& menu = start.form->ManageMenu();
    QSignalSpy menuShown(&menu, &QMenu::aboutToShow);
    // The menu may hold the key press in a loop of its own until it closes.
    QTimer closer;
    connect(&closer, &QTimer::timeout, &menu, [&menu] {
      if (menu.isVisible()) menu.hide();
    });
    closer.start(20);
    pressed->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), pressed);
    HoldKey(pressed, Qt::Key(key), Qt::KeyboardModifiers(modifiers), 3);
    QTest::qWait(100);
    QCOMPARE(presses.count(), 1);
    if (pressed->menu()) {
      QCOMPARE(menuShown.count(), 1);
      QVERIFY(start.dialogs.fileRequests.empty());
    } else {
      QCOMPARE(start.dialogs.fileRequests.size(), 1u);
      QCOMPARE(menuShown.count(), 0);
    }
    QCOMPARE(start.List().SelectedIndex(), 0);
    QCOMPARE(activated.count(), 0);
  }

  // Return, Enter and Space on the list press no button.
  void keysOnTheListPressNoButton() {
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    start.Add({Bytes("a.mod"), Bytes("b.mod")});
    start.List().SelectRow(0);
    start.List().setCurrentIndex(start.List().model()->index(0, 0));
    std::vector<std::unique_ptr<QSignalSpy>> presses;
    for (app::DarkButton* button : start.form->findChildren<app::DarkButton*>(Qt::FindDirectChildrenOnly))
      presses.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::pressed));
    QCOMPARE(presses.size(), 11u);
    start.List().setFocus(Qt::OtherFocusReason);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) QTest::keyClick(&start.List(), key);
    for (const auto& spy : presses) QCOMPARE(spy->count(), 0);
    QVERIFY(start.dialogs.fileRequests.empty());
  }

  // The window's own keys work while a button has the keyboard.
  void windowKeysWorkWithAButtonFocused_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("done");
    QTest::newRow("Delete removes the row") << int(Qt::Key_Delete) << int(Qt::NoModifier) << "deleted";
    QTest::newRow("Ctrl+F opens the filter") << int(Qt::Key_F) << int(Qt::ControlModifier) << "filter";
    QTest::newRow("Ctrl+Ins asks for a folder") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << "folder";
  }
  void windowKeysWorkWithAButtonFocused() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, done);
    Start start;
    start.Show();
    QVERIFY(QTest::qWaitForWindowActive(start.form.get()));
    start.Add({Bytes("a.mod"), Bytes("b.mod")});
    start.List().SelectRow(0);
    start.form->Actions().UpdateAll();
    auto* manage = start.form->findChild<app::DarkButton*>(QStringLiteral("Color95Button1"));
    manage->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), manage);
    QTest::keyClick(manage, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (done == "deleted") QCOMPARE(start.Names(), std::vector<std::string>{"b.mod"});
    if (done == "filter") QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ListFilter"));
    if (done == "folder") {
      QCOMPARE(start.dialogs.fileRequests.size(), 1u);
      QCOMPARE(start.dialogs.fileRequests[0].mode, app::FileDialogOptions::Mode::OpenFolder);
    }
  }

  // The notice opens with "Далее >>" as its default button: Return and
  // Enter go on, from the check box too; Escape closes it without it; Return
  // on the site button, tabbed to, opens the site and stays.
  void noticeTakesReturnForItsDefaultButton_data() {
    QTest::addColumn<int>("tabs");  // from the opening focus
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Return") << 0 << int(Qt::Key_Return) << true << true;
    QTest::newRow("Enter") << 0 << int(Qt::Key_Enter) << true << true;
    QTest::newRow("Return from the check box") << 2 << int(Qt::Key_Return) << true << true;
    QTest::newRow("Escape") << 0 << int(Qt::Key_Escape) << false << true;
    QTest::newRow("Return on the site button") << 1 << int(Qt::Key_Return) << false << false;
  }
  void noticeTakesReturnForItsDefaultButton() {
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(bool, goesOn);
    QFETCH(bool, closes);
    Start start({}, /*showNotice=*/true);
    bool checked = false;
    start.dialogs.onModal = [&](QDialog& dialog) {
      auto& notice = static_cast<app::TMusicOptionsForm&>(dialog);
      QVERIFY(QTest::qWaitForWindowActive(&notice));
      QCOMPARE(QApplication::focusWidget(), notice.NextButton());
      for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QSignalSpy next(notice.NextButton(), &QAbstractButton::clicked);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
      QCOMPARE(next.count(), goesOn ? 1 : 0);
      QCOMPARE(!notice.isVisible(), closes);
      QCOMPARE(start.dialogs.openedUrls.size(), std::size_t(!goesOn && !closes));
      checked = true;
    };
    start.Show();
    QVERIFY(checked);
  }

  void errorBoxTextEndsWithAFullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no stop") << "Cannot open file /a.m3u" << "Cannot open file /a.m3u.";
    QTest::newRow("stop") << "Cannot open file /a." << "Cannot open file /a.";
  }
  // A message that already ends with a full stop must not get a second one.
  void errorBoxTextEndsWithAFullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(app::ErrorBoxText(message), shown);
  }
};

KORVALEN_GUI_TEST_MAIN(MainFormTest)
#include "main_form_test.moc"
