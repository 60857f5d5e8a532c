#include "MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include "Artwork.h"
#include "DarkButton.h"
#include "Names.h"
#include "SongCopy.h"
#include "MusicOptionsForm.h"
#include "MusicPackage.h"
#include "PlayerControl.h"
#include "Sndlib.h"
#include "UserDialogs.h"
#include "VolumeControl.h"
#include "WindowFont.h"

namespace app {

namespace {

constexpr std::uint32_t ExpectedSoundVersion = 0x00080000;  // 0.8
const QString PlayableFilter = QStringLiteral(
    "Playable files (*.umx *.mo3 *.xm *.mod *.s3m *.it *.mtm *.mp3 *.wav *.m3u);;All files (*)");
const QString ListFilter = QStringLiteral("Music lists (*.m3u);;All files (*)");
const QString ListSuffix = QStringLiteral("m3u");
const QString DefaultListName = QStringLiteral("default");
constexpr QColor PanelColour(81, 81, 81);
constexpr int StripWidth = 70;
constexpr int SpacerWidth = 2;

// The dark panels behind the song name, the progress bars and the meters.
constexpr QRect Panels[] = {{73, 124, 329, 22}, {73, 148, 329, 47}, {73, 197, 329, 39}};

struct LabelRow {
  const char* name;
  int left, top;
  const char* text;
  bool bold;
};
constexpr LabelRow Labels[] = {
    {"Label1", 76, 128, "Song name :", true},   {"Label2", 76, 155, "Total progress", false},
    {"Label3", 76, 173, "Song progress", false}, {"Label4", 76, 201, "Left chanel", false},
    {"Label5", 237, 202, "Right chanel", false},
};

struct BarRow {
  const char* name;
  QRect geometry;
  int maximum;
};
constexpr BarRow Bars[] = {
    {"TotalProgress", {149, 156, 248, 13}, 100},
    {"SongProgress", {149, 174, 248, 13}, 100},
    {"LeftChannel", {76, 217, 159, 13}, 135},
    {"RightChannel", {238, 217, 159, 13}, 135},
};

enum class Picture { None, Left, Right };
enum class Menu { None, Manage };
enum class Enabled { FromAction, Never, Always };
enum class Click { Sound, Silent };

struct ButtonRow {
  const char* name;
  QRect geometry;
  std::optional<ActionId> action;
  const char* ownText;  // nullptr: the action's caption
  Picture picture;
  Menu menu;
  Enabled enabled;
  Click click;
};
const ButtonRow Buttons[] = {
    {"PlayBtn", {75, 242, 100, 24}, ActionId::PlayList, nullptr, Picture::Left, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button11", {185, 242, 100, 24}, ActionId::Pause, nullptr, Picture::Left, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button12", {296, 242, 100, 24}, ActionId::Stop, nullptr, Picture::Left, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button6", {75, 270, 100, 24}, ActionId::OpenPlay, nullptr, Picture::None, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button14", {185, 270, 100, 24}, ActionId::Prev, "Previous", Picture::Left, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button15", {296, 270, 100, 24}, ActionId::Next, "Next", Picture::Right, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button1", {407, 126, 109, 24}, std::nullopt, "Manage list", Picture::None, Menu::Manage, Enabled::Always, Click::Sound},
    {"Color95Button2", {407, 154, 109, 24}, std::nullopt, "CD player", Picture::None, Menu::Manage, Enabled::Never, Click::Sound},
    {"Color95Button7", {406, 213, 109, 24}, ActionId::SaveFile, nullptr, Picture::None, Menu::None, Enabled::FromAction, Click::Sound},
    {"Color95Button8", {406, 242, 109, 24}, ActionId::Options, nullptr, Picture::None, Menu::None, Enabled::Never, Click::Sound},
    {"Color95Button9", {406, 270, 109, 24}, ActionId::Exit, nullptr, Picture::None, Menu::None, Enabled::FromAction, Click::Silent},
};

std::string ToBytes(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

}  // namespace

// The four file dialogs of the window, each starting with the name it was
// last closed with (kept in the "Options" settings group).
class TMainForm::MainListDialogs final : public playlist::ListDialogs {
 public:
  MainListDialogs(UserDialogs& dialogs, QWidget& owner) : dialogs_(dialogs), owner_(owner) {}

  std::vector<std::string> ChooseFilesToAdd() override {
    const QStringList chosen = Ask(openDialog, {FileDialogOptions::Mode::OpenFiles, PlayableFilter, {}, {}});
    std::vector<std::string> names;
    for (const QString& name : chosen) names.push_back(ToBytes(name));
    return names;
  }
  std::string ChooseListToLoad() override {
    return ToBytes(Ask(openListDialog, {FileDialogOptions::Mode::OpenFile, ListFilter, ListSuffix, {}}).value(0));
  }
  std::string ChooseListToSave() override {
    return ToBytes(Ask(saveListDialog, {FileDialogOptions::Mode::Save, ListFilter, ListSuffix, {}}).value(0));
  }

  struct Remembered {
    const char* setting;
    QString fileName;
    QString initial;
  };
  Remembered openDialog{"OpenDialog_FileName", {}, {}};
  Remembered openListDialog{"OpenListDialog_FileName", {}, DefaultListName};
  Remembered saveDialog{"SaveDialog_FileName", {}, {}};
  Remembered saveListDialog{"SaveListDialog_FileName", {}, DefaultListName};
  Remembered* all[4] = {&openDialog, &openListDialog, &saveDialog, &saveListDialog};

  // A save dialog of `remembered` with `filter` and no default suffix; the
  // empty text when cancelled.
  QString AskSave(Remembered& remembered, const QString& filter) {
    return Ask(remembered, {FileDialogOptions::Mode::Save, filter, {}, {}}).value(0);
  }

 private:
  QStringList Ask(Remembered& remembered, FileDialogOptions options) {
    options.fileName = remembered.fileName.isEmpty() ? remembered.initial : remembered.fileName;
    const QStringList chosen = dialogs_.ChooseFiles(&owner_, options);
    if (!chosen.isEmpty()) remembered.fileName = chosen.first();
    return chosen;
  }

  UserDialogs& dialogs_;
  QWidget& owner_;
};

int TMainForm::OpenSoundDevice() { return SND_Init(-1, 44100, 0, nullptr); }

TMainForm::TMainForm(UserDialogs& dialogs, std::vector<std::string> commandLine, SoundOpener openSound,
                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      dialogs_(dialogs),
      commandLine_(std::move(commandLine)),
      openSound_(std::move(openSound)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Korvalen // music player test version (beta)"));
  setWindowIcon(QIcon(ProgramIcon(64)));
  setFixedSize(ClientWidth, ClientHeight);
  setFont(WindowFont(font()));

  listDialogs_ = std::make_unique<MainListDialogs>(dialogs_, *this);
  actions_ = new ActionList(this);
  actions_->SetErrorSink([this](const QString& text) { ShowError(text); });
  BuildControls();
  commands_ = std::make_unique<playlist::PlayListCommands>(*list_, *listDialogs_, [](playlist::SortDirection direction) {
    return ImageListIcon(direction == playlist::SortDirection::Ascending ? 4 : 3);
  });
  commands_->SetClearList([this] { actions_->Execute(ActionId::ClearList); });
  // The player first: its private folder for extracted modules is made
  // before any other step of the start.
  player_ = new PlayerControl(
      *actions_, *list_, *commands_, [this] { return listDialogs_->ChooseFilesToAdd(); },
      {songNameLabel_, totalProgress_, songProgress_, leftChannel_, rightChannel_}, this);
  volume_ = new VolumeControl(this);
  BindActions();
  BindPlayerKeys();
  BuildMenus();
  for (QProgressBar* meter : {leftChannel_, rightChannel_}) meter->installEventFilter(this);
  FormCreate();
}

TMainForm::~TMainForm() {
  if (!closed_) FormClose();
  // The player listens to the list, which tells of its rows as it goes.
  delete player_;
  player_ = nullptr;
}

void TMainForm::FormCreate() {
  if (SND_GetVersion() != ExpectedSoundVersion)
    dialogs_.ShowMessage(this, MessageKind::Error, QStringLiteral("Error"),
                         QStringLiteral("Sound library version 0.8 was not loaded"));
  if (openSound_() == 0)
    dialogs_.ShowMessage(this, MessageKind::Error, QStringLiteral("Error"),
                         QStringLiteral("Can't initialize digital sound system"));
  SND_Start();
  // The volume the player was last closed with.
  bool ok = false;
  const double level = storage_.ReadString(QStringLiteral("Volume")).toDouble(&ok);
  if (ok) volume_->SetLevel(level);
  volume_->Apply();
  list_->InitColumns();
}

void TMainForm::BuildControls() {
  list_ = new playlist::PlayListView(this);
  list_->setObjectName(QStringLiteral("List"));
  list_->setGeometry(73, 1, 442, 121);
  list_->SetRowPicture(ImageListIcon(0));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);

  for (const LabelRow& row : Labels) {
    auto* label = new QLabel(QString::fromLatin1(row.text), this);
    label->setObjectName(QString::fromLatin1(row.name));
    label->move(row.left, row.top);
    QFont labelFont = font();
    labelFont.setBold(row.bold);
    label->setFont(labelFont);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->adjustSize();
  }
  songNameLabel_ = new QLabel(QStringLiteral(" - no song -"), this);
  songNameLabel_->setObjectName(QStringLiteral("SongNameLabel"));
  songNameLabel_->setGeometry(150, 128, 249, 13);
  QFont bold = font();
  bold.setBold(true);
  songNameLabel_->setFont(bold);
  songNameLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

  QProgressBar** bars[] = {&totalProgress_, &songProgress_, &leftChannel_, &rightChannel_};
  for (std::size_t i = 0; i < std::size(Bars); ++i) {
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QString::fromLatin1(Bars[i].name));
    bar->setGeometry(Bars[i].geometry);
    bar->setRange(0, Bars[i].maximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    *bars[i] = bar;
  }
}

void TMainForm::BindActions() {
  playlist::PlayListCommands& c = *commands_;
  ActionList& a = *actions_;
  a.SetCommand(ActionId::Add, [&c] { c.A_AddExecute(); });
  a.SetCommand(ActionId::Del, [&c] { c.A_DelExecute(); });
  a.SetCommand(ActionId::LoadList, [&c] { c.A_LoadListExecute(); });
  a.SetCommand(ActionId::SaveList, [&c] { c.A_SaveListExecute(); });
  a.SetCommand(ActionId::ClearList, [&c] { c.A_ClearListExecute(); });
  a.SetCommand(ActionId::Shuffle, [&c] { c.A_ShuffleExecute(); });
  a.SetCommand(ActionId::Up, [&c] { c.A_UpExecute(); });
  a.SetCommand(ActionId::Down, [&c] { c.A_DownExecute(); });
  a.SetCommand(ActionId::Sort, [&c] { c.A_SortExecute(); });
  a.SetCommand(ActionId::RemoveNA, [&c] { c.A_RemoveNAExecute(); });
  a.SetCommand(ActionId::RemoveDub, [&c] { c.A_RemoveDubExecute(); });
  a.SetCommand(ActionId::Restore, [this] { A_RestoreExecute(); });
  a.SetCommand(ActionId::Options, [this] { A_OptionsExecute(); });
  a.SetCommand(ActionId::Exit, [this] { close(); });

  a.SetUpdateRule(ActionId::Del, [&c] { return c.A_DelUpdate(); });
  a.SetUpdateRule(ActionId::SaveList, [&c] { return c.A_SaveListUpdate(); });
  a.SetUpdateRule(ActionId::ClearList, [&c] { return c.A_ClearListUpdate(); });
  a.SetUpdateRule(ActionId::Shuffle, [&c] { return c.A_ShuffleUpdate(); });
  a.SetUpdateRule(ActionId::Up, [&c] { return c.A_UpUpdate(); });
  a.SetUpdateRule(ActionId::Down, [&c] { return c.A_DownUpdate(); });
  a.SetUpdateRule(ActionId::Sort, [&c] { return c.A_SortUpdate(); });
  a.SetUpdateRule(ActionId::RemoveNA, [&c] { return c.A_RemoveNAUpdate(); });
  a.SetUpdateRule(ActionId::RemoveDub, [&c] { return c.A_RemoveDubUpdate(); });

  // The play commands are the player's (PlayerControl); these act on the
  // selected row's file or on the song that plays.
  a.SetCommand(ActionId::TagEdit, [this] { A_TagEditExecute(); });
  a.SetCommand(ActionId::Goto, [this] { A_GotoExecute(); });
  a.SetCommand(ActionId::SaveFile, [this] { A_SaveFileExecute(); });
  playlist::PlayListView& list = *list_;
  const PlayerControl& player = *player_;
  a.SetUpdateRule(ActionId::SaveFile, [&player] { return AnyChannelActive(player.State()); });
  a.SetUpdateRule(ActionId::TagEdit, [&list] {
    const int index = list.SelectedIndex();
    return index >= 0 && playlist::ExtensionOf(list.Row(index).EntryName) == ".mp3";
  });
  a.SetUpdateRule(ActionId::Goto, [&c] { return c.A_DelUpdate(); });

  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    commands_->ListColumnClick(column);
    actions_->UpdateAll();
  });
  connect(list_, &playlist::PlayListView::filesDropped, this, [this](const std::vector<std::string>& names) {
    actions_->Guarded([&] { commands_->AddFiles(names); });
  });
}

// Keys of the player beyond the window's commands: seeking and the volume.
// Alt and the arrows: the list takes the arrows alone, with Shift and with
// Ctrl (Ctrl+Up and Ctrl+Down move rows, Ctrl+Left and Ctrl+Right skip).
void TMainForm::BindPlayerKeys() {
  const auto bind = [this](QKeyCombination key, std::function<void()> run) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, run] {
      if (!closed_) run();
    });
  };
  bind(Qt::ALT | Qt::Key_Left, [this] { player_->SeekBy(-PlayerControl::SeekStepSeconds); });
  bind(Qt::ALT | Qt::Key_Right, [this] { player_->SeekBy(PlayerControl::SeekStepSeconds); });
  bind(Qt::ALT | Qt::Key_Up, [this] { volume_->Step(1); });
  bind(Qt::ALT | Qt::Key_Down, [this] { volume_->Step(-1); });
}

// The tray menu's Volume: louder, quieter, and a few levels, the one that
// is set checked.
void TMainForm::BuildVolumeMenu() {
  auto* menu = new QMenu(QStringLiteral("Volume"), trayMenu_);
  menu->setObjectName(QStringLiteral("VolumeMenu"));
  connect(menu->addAction(QStringLiteral("Louder\tAlt+Up")), &QAction::triggered, this, [this] { volume_->Step(1); });
  connect(menu->addAction(QStringLiteral("Quieter\tAlt+Down")), &QAction::triggered, this,
          [this] { volume_->Step(-1); });
  menu->addSeparator();
  auto* levels = new QActionGroup(menu);
  for (const int percent : {100, 75, 50, 25, 0}) {
    QAction* action = menu->addAction(percent == 0 ? QStringLiteral("Mute") : QStringLiteral("%1 %").arg(percent));
    action->setCheckable(true);
    action->setData(percent);
    levels->addAction(action);
    connect(action, &QAction::triggered, this, [this, percent] { volume_->SetLevel(percent / 100.0); });
  }
  connect(menu, &QMenu::aboutToShow, this, [this, levels] {
    const int percent = int(std::lround(volume_->Level() * 100));
    for (QAction* action : levels->actions()) action->setChecked(action->data().toInt() == percent);
  });
  // Before the separator above Exit.
  const QList<QAction*> items = trayMenu_->actions();
  QAction* before = items.size() >= 2 ? items[items.size() - 2] : nullptr;
  trayMenu_->insertMenu(before, menu);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && (watched == leftChannel_ || watched == rightChannel_)) {
    // 120 is one notch of a wheel; finer wheels and touch pads add up to it.
    wheelRest_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
    const int steps = wheelRest_ / 120;
    wheelRest_ -= steps * 120;
    if (steps != 0 && !closed_) volume_->Step(steps);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::BuildMenus() {
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName(QStringLiteral("TrayMenu"));
  actions_->FillMenu(*trayMenu_, TrayMenuItems);
  BuildVolumeMenu();
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName(QStringLiteral("ListMenu"));
  actions_->FillMenu(*listMenu_, ListMenuItems);
  manageMenu_ = new QMenu(this);
  manageMenu_->setObjectName(QStringLiteral("ManageMenu"));
  actions_->FillMenu(*manageMenu_, ManageMenuItems);
  // Menus show the state the update rules give at the moment they open.
  for (QMenu* menu : {trayMenu_, listMenu_, manageMenu_})
    connect(menu, &QMenu::aboutToShow, actions_, &ActionList::UpdateAll);

  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { listMenu_->popup(list_->viewport()->mapToGlobal(at)); });

  for (const ButtonRow& row : Buttons) {
    auto* button = new DarkButton(this);
    button->setObjectName(QString::fromLatin1(row.name));
    button->setGeometry(row.geometry);
    const QString ownText = row.ownText ? QString::fromUtf8(row.ownText) : QString();
    if (row.action) {
      const ActionId id = *row.action;
      button->Follow(*actions_->Action(id), ownText, row.enabled == Enabled::FromAction
                                                         ? DarkButton::FollowEnabled::Yes
                                                         : DarkButton::FollowEnabled::No);
      if (row.picture != Picture::None)
        button->SetPicture(ImageListIcon(RowOf(id).image),
                           row.picture == Picture::Left ? DarkButton::PictureSide::Left : DarkButton::PictureSide::Right);
      connect(button, &QPushButton::clicked, this, [this, id] { actions_->Execute(id); });
    } else {
      button->setText(ownText);
      button->setToolTip(ownText);
    }
    if (row.menu == Menu::Manage) button->setMenu(manageMenu_);
    if (row.enabled == Enabled::Never) button->setEnabled(false);
    if (row.click == Click::Sound) {
      // A drop-down button opens its menu on press and never reports a click.
      if (row.menu != Menu::None)
        connect(button, &QPushButton::pressed, this, &TMainForm::PlayClick);
      else
        connect(button, &QPushButton::clicked, this, &TMainForm::PlayClick);
    }
  }

  tray_ = new QSystemTrayIcon(QIcon(ProgramIcon(64)), this);
  tray_->setToolTip(ApplicationTitle);
  tray_->setContextMenu(trayMenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
      actions_->Execute(ActionId::Restore);
  });
}

void TMainForm::PlayClick() {
  const std::vector<std::int16_t>& frames = ClickSoundFrames();
  SND_EffectPlay(frames.data(), frames.size() / 2);
}

void TMainForm::ShowError(const QString& text) { dialogs_.ShowMessage(this, MessageKind::Error, ApplicationTitle, text); }

void TMainForm::RestoreStorage() {
  for (MainListDialogs::Remembered* remembered : listDialogs_->all)
    remembered->fileName = storage_.ReadString(QString::fromLatin1(remembered->setting));
  if (!storage_.RestorePlacement(*this)) {
    // First start: centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      move(screen->availableGeometry().center() - QPoint(ClientWidth / 2, ClientHeight / 2));
  }
}

void TMainForm::SaveStorage() {
  for (const MainListDialogs::Remembered* remembered : listDialogs_->all)
    if (!remembered->fileName.isEmpty()) storage_.WriteString(QString::fromLatin1(remembered->setting), remembered->fileName);
  storage_.SavePlacement(*this);
  storage_.WriteString(QStringLiteral("Volume"), QString::number(volume_->Level(), 'f', 2));
  storage_.Flush();
}

void TMainForm::setVisible(bool visible) {
  if (visible && !storageRestored_) {
    storageRestored_ = true;
    RestoreStorage();
  }
  QWidget::setVisible(visible);
  if (visible && !shown_) {
    shown_ = true;
    // The show handler runs once the window is on screen, so that the notice
    // opens over it.
    QTimer::singleShot(0, this, &TMainForm::FormShow);
  }
}

void TMainForm::FormShow() {
  if (closed_) return;
  if (musicOptionsForm_) {
    musicOptionsForm_->RestoreStorage();
    if (musicOptionsForm_->ShowWarn()) dialogs_.RunModal(*musicOptionsForm_);
  }
  for (const std::string& name : commandLine_) actions_->Guarded([&] { commands_->AddFile(name); });
  commandLine_.clear();
  actions_->UpdateAll();
  started_ = true;
}

void TMainForm::A_OptionsExecute() {
  if (musicOptionsForm_) dialogs_.RunModal(*musicOptionsForm_);
}

namespace {

// The window manager may forget "above" while a window is away in the tray;
// telling it again puts the window on top of the windows kept above.
void KeepAbove(QWidget& widget) {
  if (QWindow* window = widget.windowHandle()) {
    window->setFlags(window->flags() & ~Qt::WindowStaysOnTopHint);
    window->setFlags(window->flags() | Qt::WindowStaysOnTopHint);
  }
}

}  // namespace

void TMainForm::A_RestoreExecute() {
  showNormal();
  KeepAbove(*this);
  raise();
  activateWindow();
  tray_->hide();
  // An open modal dialog (the notice, the tag editor, a file dialog, a
  // message) was minimised with the window; it comes back on top of it,
  // kept above as the window is (or the window would cover it and refuse
  // every click because of it), and takes the keyboard. Outer dialogs come
  // back first, so the innermost ends on top.
  for (const QPointer<QWidget>& dialog : hiddenDialogs_) {
    if (!dialog) continue;
    dialog->showNormal();
    KeepAbove(*dialog);
    dialog->raise();
    dialog->activateWindow();
  }
  hiddenDialogs_.clear();
}


void TMainForm::A_TagEditExecute() {
  if (tagEditor_) tagEditor_(playlist::FullPath(list_->Row(list_->SelectedIndex())));
}

// The folder opens in the desktop's file manager, as a local file address:
// no shell sees the name.
void TMainForm::A_GotoExecute() {
  const std::string& folder = list_->Row(list_->SelectedIndex()).Folder;
  dialogs_.OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))));
}

// Copies the song that plays where the user says; a package's module is
// extracted again for it, and that file goes again afterwards, whatever
// happened.
void TMainForm::A_SaveFileExecute() {
  const std::string sourceFile = player_->State().SourceFile;
  const playback::ExtractedModule extracted(sourceFile, player_->Controller().ResolvePlayable(sourceFile));
  const std::string& song = extracted.File();
  const QString extension = QFile::decodeName(QByteArray::fromStdString(std::string(playlist::ExtensionOf(song))));
  const QString pattern = u'*' + extension;
  listDialogs_->saveDialog.fileName = QFile::decodeName(QByteArray::fromStdString(song));
  const QString destination =
      listDialogs_->AskSave(listDialogs_->saveDialog, pattern + QStringLiteral(" (") + pattern + u')');
  if (!destination.isEmpty()) playlist::CopySongFile(song, ToBytes(destination));
}

void TMainForm::BringToFront() { actions_->Execute(ActionId::Restore); }

void TMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Without a tray the minimised window stays on the task bar.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_->show();
  QTimer::singleShot(0, this, [this] {
    if (isMinimized()) HideToTray();
  });
}

void TMainForm::HideToTray() {
  tray_->show();
  // Hiding a dialog would end it; minimised, it waits for the window.
  for (QDialog* dialog : dialogs_.OpenDialogs()) {
    if (!dialog->isVisible()) continue;
    hiddenDialogs_.emplace_back(dialog);
    dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
  }
  hide();
}

const PlaybackState& TMainForm::Playback() const { return player_->State(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // Closed from the tray's menu, by a signal or by the desktop's controls
    // while dialogs are open: they go first, as if cancelled, and none opens
    // again; no command starts once the song has stopped.
    dialogs_.CloseAll();
    player_->FormCloseQuery();
    actions_->Shutdown();
    SaveStorage();
    FormClose();
  }
  event->accept();
}

void TMainForm::FormClose() {
  closed_ = true;
  player_->FormClose();
  tray_->hide();
  SND_Stop();
  player_->ReleaseSound();
  SND_Free();
  emit closed();
}

void TMainForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.drawPixmap(0, 0, LeftStrip());
  painter.drawTiledPixmap(QRect(StripWidth + SpacerWidth, 0, width() - StripWidth - SpacerWidth, height()),
                          BackgroundTile());
  painter.setPen(Qt::white);
  for (const QRect& panel : Panels) {
    painter.fillRect(panel, PanelColour);
    painter.drawRect(panel.adjusted(0, 0, -1, -1));
  }
}

}  // namespace app
