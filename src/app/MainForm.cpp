#include "MainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "Artwork.h"
#include "DarkButton.h"
#include "EntryActions.h"
#include "ErrorBoxes.h"
#include "FactsCache.h"
#include "FileDialogMemory.h"
#include "ListFacts.h"
#include "FlatProgressBar.h"
#include "MusicOptionsForm.h"
#include "PlayModeMenu.h"
#include "PlayerControl.h"
#include "SessionKeeper.h"
#include "SessionStore.h"
#include "Sndlib.h"
#include "UserDialogs.h"
#include "VolumeControl.h"
#include "WindowFont.h"
#include "WindowTray.h"

namespace app {

namespace {

constexpr std::uint32_t ExpectedSoundVersion = 0x00080000;  // 0.8
constexpr QColor PanelColour(81, 81, 81);
constexpr int StripWidth = 70;
constexpr int SpacerWidth = 2;
const QString NotifyName = QStringLiteral("NotifySongStart");

constexpr Follow Stays{0, 0};      // keeps its left
constexpr Follow Middle{1, 1};     // keeps its place in the middle
constexpr Follow RightSide{2, 2};  // keeps to the list's right edge
constexpr Follow Wide{0, 2};       // spans what the list spans
constexpr Follow LeftHalf{0, 1};
constexpr Follow RightHalf{1, 2};

// Where a control laid out for the smallest window goes in one `extra`
// larger.
QRect Followed(const QRect& at, Follow follow, const QSize& extra) {
  const auto part = [&](int halves) { return halves == 0 ? 0 : halves == 1 ? extra.width() / 2 : extra.width(); };
  return QRect(QPoint(at.left() + part(follow.left), at.top() + extra.height()),
               QPoint(at.right() + part(follow.right), at.bottom() + extra.height()));
}

// The dark panels behind the song name, the progress bars and the meters.
struct PanelRow {
  QRect geometry;
  Follow follow;
};
constexpr PanelRow Panels[] = {{{73, 124, 329, 22}, Wide}, {{73, 148, 329, 47}, Wide}, {{73, 197, 329, 39}, Wide}};

struct LabelRow {
  const char* name;
  int left, top;
  const char* text;
  bool bold;
  Follow follow;
};
constexpr LabelRow Labels[] = {
    {"Label1", 76, 128, "Song name :", true, Stays},   {"Label2", 76, 155, "Total progress", false, Stays},
    {"Label3", 76, 173, "Song progress", false, Stays}, {"Label4", 76, 201, "Left chanel", false, Stays},
    {"Label5", 237, 202, "Right chanel", false, Middle},
};

struct BarRow {
  const char* name;
  QRect geometry;
  int maximum;
  Follow follow;
};
constexpr BarRow Bars[] = {
    {"TotalProgress", {149, 156, 248, 13}, 100, Wide},
    {"SongProgress", {149, 174, 248, 13}, 100, Wide},
    {"LeftChannel", {76, 217, 159, 13}, 135, LeftHalf},
    {"RightChannel", {238, 217, 159, 13}, 135, RightHalf},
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
  Follow follow;
};
const ButtonRow Buttons[] = {
    {"PlayBtn", {75, 242, 100, 24}, ActionId::PlayList, nullptr, Picture::Left, Menu::None, Enabled::FromAction, Click::Sound, Stays},
    {"Color95Button11", {185, 242, 100, 24}, ActionId::Pause, nullptr, Picture::Left, Menu::None, Enabled::FromAction, Click::Sound, Middle},
    {"Color95Button12", {296, 242, 100, 24}, ActionId::Stop, nullptr, Picture::Left, Menu::None, Enabled::FromAction, Click::Sound, RightSide},
    {"Color95Button6", {75, 270, 100, 24}, ActionId::OpenPlay, nullptr, Picture::None, Menu::None, Enabled::FromAction, Click::Sound, Stays},
    {"Color95Button14", {185, 270, 100, 24}, ActionId::Prev, "Previous", Picture::Left, Menu::None, Enabled::FromAction, Click::Sound, Middle},
    {"Color95Button15", {296, 270, 100, 24}, ActionId::Next, "Next", Picture::Right, Menu::None, Enabled::FromAction, Click::Sound, RightSide},
    {"Color95Button1", {407, 126, 109, 24}, std::nullopt, "Manage list", Picture::None, Menu::Manage, Enabled::Always, Click::Sound, RightSide},
    {"Color95Button2", {407, 154, 109, 24}, std::nullopt, "CD player", Picture::None, Menu::Manage, Enabled::Never, Click::Sound, RightSide},
    {"Color95Button7", {406, 213, 109, 24}, ActionId::SaveFile, nullptr, Picture::None, Menu::None, Enabled::FromAction, Click::Sound, RightSide},
    {"Color95Button8", {406, 242, 109, 24}, ActionId::Options, nullptr, Picture::None, Menu::None, Enabled::Never, Click::Sound, RightSide},
    {"Color95Button9", {406, 270, 109, 24}, ActionId::Exit, nullptr, Picture::None, Menu::None, Enabled::FromAction, Click::Silent, RightSide},
};

// Tab goes from the list to the buttons in reading order, as they sit in the
// smallest window (a larger one keeps their order): top to bottom, and left
// to right along a line; from the last button it comes back to the list.
// Disabled buttons are passed over.
void OrderFocus(QWidget& list, std::vector<std::pair<QRect, QWidget*>> buttons) {
  std::ranges::stable_sort(buttons, [](const auto& a, const auto& b) {
    return std::pair(a.first.top(), a.first.left()) < std::pair(b.first.top(), b.first.left());
  });
  QWidget* previous = &list;
  for (const auto& [at, button] : buttons) {
    QWidget::setTabOrder(previous, button);
    previous = button;
  }
}

}  // namespace

int TMainForm::OpenSoundDevice() { return SND_Init(-1, 44100, 0, nullptr); }

TMainForm::TMainForm(UserDialogs& dialogs, std::vector<std::string> commandLine, SoundOpener openSound,
                     QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      dialogs_(dialogs),
      commandLine_(std::move(commandLine)),
      openSound_(std::move(openSound)) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Korvalen // music player test version (beta)"));
  setWindowIcon(QIcon(ProgramIcon(64)));
  // The layout's size is the smallest; the list takes whatever is added.
  setMinimumSize(ClientWidth, ClientHeight);
  resize(ClientWidth, ClientHeight);
  setFont(WindowFont(font()));

  fileDialogs_ = std::make_unique<FileDialogMemory>(dialogs_, *this);
  actions_ = new ActionList(this);
  errorBoxes_ = std::make_unique<ErrorBoxes>(dialogs_, *this, ApplicationTitle);
  actions_->SetErrorSink([this](const QString& text) { ShowError(text); });
  BuildControls();
  commands_ = std::make_unique<playlist::PlayListCommands>(*list_, *fileDialogs_, [](playlist::SortDirection direction) {
    return ImageListIcon(direction == playlist::SortDirection::Ascending ? 4 : 3);
  });
  commands_->SetClearList([this] { actions_->Execute(ActionId::ClearList); });
  commands_->SetGuard([this](const std::function<void()>& work) { actions_->Guarded(work); });
  // The player first: its private folder for extracted modules is made
  // before any other step of the start.
  player_ = new PlayerControl(
      *actions_, *list_, *commands_, [this] { return fileDialogs_->ChooseFilesToAdd(); },
      {songNameLabel_, totalProgress_, songProgress_, leftChannel_, rightChannel_}, this);
  volume_ = new VolumeControl(this);
  entryActions_ = std::make_unique<EntryActions>(*list_, *player_, dialogs_, *fileDialogs_);
  listFacts_ = std::make_unique<ListFacts>(*list_, songinfo::FactsCache::DefaultFile());
  connect(listFacts_.get(), &ListFacts::totalLengthChanged, player_, &PlayerControl::SetListLength);
  // The file of a song that starts is looked at again: changed since it
  // was read, its row is read anew.
  connect(player_, &PlayerControl::playbackChanged, this, [this] {
    const SND_HANDLE channel = player_->Controller().PlayingChannel();
    if (channel == lookedAtChannel_) return;
    lookedAtChannel_ = channel;
    if (channel != 0) listFacts_->Recheck(player_->RowPlaying());
  });
  // The session of the last run comes back at the first showing.
  session_ = new SessionKeeper(*list_, *player_, storage_, session::SessionStore::DefaultFolder(), this);
  BindActions();
  BindPlayerKeys();
  BuildMenus();
  for (QProgressBar* meter : {leftChannel_, rightChannel_}) meter->installEventFilter(this);
  FormCreate();
  // Every change from now on is told for a moment; the level the player was
  // closed with is none.
  connect(volume_, &VolumeControl::levelChanged, player_, &PlayerControl::ShowVolume);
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
  // The volume the player was last closed with; the layer takes it once
  // the sound output runs (StartSound).
  bool ok = false;
  const double level = storage_.ReadString(QStringLiteral("Volume")).toDouble(&ok);
  if (ok) volume_->SetLevel(level);
  KeepPlayMode();
  notifyAction_->setChecked(storage_.ReadBool(NotifyName, false));
  list_->InitColumns();
}

// The sound output opens once the window is on screen: opening it loads the
// sound output module and its libraries, and waits for the sound server or
// the device (a tenth of a second and more when there is none).
void TMainForm::StartSound() {
  if (openSound_() == 0)
    dialogs_.ShowMessage(this, MessageKind::Error, QStringLiteral("Error"),
                         QStringLiteral("Can't initialize digital sound system"));
  SND_Start();
  volume_->Apply();
}

void TMainForm::BuildControls() {
  list_ = new playlist::PlayListView(this);
  list_->setObjectName(QStringLiteral("List"));
  list_->setGeometry(73, 1, 442, 121);
  list_->SetRowPicture(ImageListIcon(0));
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  listArea_ = list_->geometry();

  for (const LabelRow& row : Labels) {
    auto* label = new QLabel(QString::fromLatin1(row.text), this);
    label->setObjectName(QString::fromLatin1(row.name));
    label->move(row.left, row.top);
    QFont labelFont = font();
    labelFont.setBold(row.bold);
    label->setFont(labelFont);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->adjustSize();
    Place(label, row.follow);
  }
  songNameLabel_ = new QLabel(QStringLiteral(" - no song -"), this);
  songNameLabel_->setObjectName(QStringLiteral("SongNameLabel"));
  songNameLabel_->setGeometry(150, 128, 249, 13);
  QFont bold = font();
  bold.setBold(true);
  songNameLabel_->setFont(bold);
  songNameLabel_->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  Place(songNameLabel_, Wide);

  QProgressBar** bars[] = {&totalProgress_, &songProgress_, &leftChannel_, &rightChannel_};
  for (std::size_t i = 0; i < std::size(Bars); ++i) {
    auto* bar = new FlatProgressBar(this);
    bar->setObjectName(QString::fromLatin1(Bars[i].name));
    bar->setGeometry(Bars[i].geometry);
    bar->setRange(0, Bars[i].maximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    *bars[i] = bar;
    Place(bar, Bars[i].follow);
  }
}

void TMainForm::BindActions() {
  playlist::PlayListCommands& c = *commands_;
  ActionList& a = *actions_;
  a.SetCommand(ActionId::Add, [&c] { c.A_AddExecute(); });
  a.SetCommand(ActionId::AddFolder, [&c] { c.A_AddFolderExecute(); });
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
  a.SetCommand(ActionId::Restore, [this] { tray_->Restore(); });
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
  entryActions_->Bind(a);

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
  // The list's filter: Ctrl+F opens its field; Enter there plays the first
  // row it shows.
  bind(Qt::CTRL | Qt::Key_F, [this] { list_->OpenFilter(); });
  connect(list_, &playlist::PlayListView::filterAccepted, this, [this] {
    if (list_->Count() == 0) return;
    list_->SelectRow(0, playlist::PlayListView::Scroll::IntoView);
    // The row found, not a song held by Pause (or kept from the last run),
    // which Play would go on with.
    if (player_->CurrentStatus() == PlayerControl::Status::Paused) actions_->Execute(ActionId::Stop);
    actions_->Execute(ActionId::Play);
  });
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
  // The level nearest the volume is checked, whatever set it.
  const auto mark = [this, levels] {
    const int percent = int(std::lround(volume_->Level() * 100));
    QAction* nearest = nullptr;
    for (QAction* action : levels->actions())
      if (!nearest || std::abs(action->data().toInt() - percent) < std::abs(nearest->data().toInt() - percent))
        nearest = action;
    if (nearest) nearest->setChecked(true);
  };
  mark();
  connect(volume_, &VolumeControl::levelChanged, menu, mark);
  AddToTrayMenu(menu->menuAction());
}

// The tray menu's own items go before the separator above Exit.
void TMainForm::AddToTrayMenu(QAction* item) {
  const QList<QAction*> items = trayMenu_->actions();
  trayMenu_->insertAction(items.size() >= 2 ? items[items.size() - 2] : nullptr, item);
}

void TMainForm::BuildPlayModeMenus() {
  playModes_ = new PlayModeMenu(*player_, this);
  manageMenu_->addSeparator();
  manageMenu_->addMenu(playModes_->MakeMenu(manageMenu_));
  AddToTrayMenu(playModes_->MakeMenu(trayMenu_)->menuAction());
}

// Repeat and shuffle are written as soon as they change: a mode chosen long
// ago is not lost with a run that does not close. Stop after the song is for
// the song that plays only.
void TMainForm::KeepPlayMode() {
  const QString repeatName = QStringLiteral("Repeat");
  const QString shuffleName = QStringLiteral("Shuffle");
  playback::PlayMode mode;
  mode.repeat = playback::RepeatNamed(storage_.ReadString(repeatName).toStdString()).value_or(playback::Repeat::None);
  mode.shuffle = storage_.ReadBool(shuffleName, false);
  player_->SetPlayMode(mode);
  connect(player_, &PlayerControl::playModeChanged, this, [this, repeatName, shuffleName, kept = mode]() mutable {
    const playback::PlayMode& now = player_->PlayMode();
    if (now == kept) return;
    if (now.repeat != kept.repeat) {
      const std::string_view name = playback::RepeatName(now.repeat);
      storage_.WriteString(repeatName, QString::fromLatin1(name.data(), qsizetype(name.size())));
    }
    if (now.shuffle != kept.shuffle) storage_.WriteBool(shuffleName, now.shuffle);
    kept = now;
  });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && (watched == leftChannel_ || watched == rightChannel_)) {
    if (!closed_) volume_->Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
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
  BuildPlayModeMenus();
  notifyAction_ = new QAction(QStringLiteral("Notify when a song starts"), this);
  notifyAction_->setObjectName(QStringLiteral("NotifyAction"));
  notifyAction_->setCheckable(true);
  AddToTrayMenu(notifyAction_);
  manageMenu_->addSeparator();
  manageMenu_->addAction(notifyAction_);
  manageMenu_->addAction(session_->RememberAction());
  // Menus show the state the update rules give at the moment they open.
  for (QMenu* menu : {trayMenu_, listMenu_, manageMenu_})
    connect(menu, &QMenu::aboutToShow, actions_, &ActionList::UpdateAll);

  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { listMenu_->popup(list_->viewport()->mapToGlobal(at)); });

  std::vector<std::pair<QRect, QWidget*>> buttons;
  for (const ButtonRow& row : Buttons) {
    auto* button = new DarkButton(this);
    buttons.emplace_back(row.geometry, button);
    button->setObjectName(QString::fromLatin1(row.name));
    button->setGeometry(row.geometry);
    Place(button, row.follow);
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
  OrderFocus(*list_, std::move(buttons));

  tray_ = new WindowTray(*this, dialogs_, ApplicationTitle, *trayMenu_,
                         [this] { actions_->Execute(ActionId::Restore); });
  tray_->SetHint([this] { return player_->SongHint(); });
  tray_->SetWheel([this](int angle) {
    if (!closed_) volume_->Wheel(angle);
  });
  tray_->SetMiddleClick([this] { PauseOrResume(); });
  connect(player_, &PlayerControl::playbackChanged, tray_,
          [this] { tray_->HintChanged(player_->CurrentStatus() == PlayerControl::Status::Playing); });
}

// What the Pause button does while a song plays, and what Play does while
// one is held.
void TMainForm::PauseOrResume() {
  if (closed_) return;
  switch (player_->CurrentStatus()) {
    case PlayerControl::Status::Playing: actions_->Execute(ActionId::Pause); break;
    case PlayerControl::Status::Paused: actions_->Execute(ActionId::Play); break;
    case PlayerControl::Status::Stopped: break;
  }
}

void TMainForm::Place(QWidget* control, Follow follow) { placed_.push_back({control, control->geometry(), follow}); }

QSize TMainForm::Extra() const {
  return QSize(std::max(0, width() - ClientWidth), std::max(0, height() - ClientHeight));
}

void TMainForm::NoteNormalFrame() {
  if (isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
    normalFrame_ = frameGeometry();
}

void TMainForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  NoteNormalFrame();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  NoteNormalFrame();
  const QSize extra = Extra();
  list_->setGeometry(listArea_.adjusted(0, 0, extra.width(), extra.height()));
  for (const Placed& placed : placed_) placed.control->setGeometry(Followed(placed.at, placed.follow, extra));
}

void TMainForm::PlayClick() {
  const std::vector<std::int16_t>& frames = ClickSoundFrames();
  SND_EffectPlay(frames.data(), frames.size() / 2);
}

void TMainForm::ShowError(const QString& text) { errorBoxes_->Report(text); }

namespace {

// The room the list has at the first start beyond the smallest window.
constexpr int FirstStartExtraHeight = 180;

}  // namespace

void TMainForm::RestoreStorage() {
  fileDialogs_->Restore(storage_);
  list_->RestoreColumnState(QByteArray::fromBase64(storage_.ReadString(QStringLiteral("ListColumns")).toLatin1()));
  normalFrame_ = storage_.ReadNormalFrame();
  if (!storage_.RestorePlacement(*this)) {
    // First start: large enough for every column of the list and a dozen
    // rows more than the smallest size, as far as the screen allows;
    // centred on it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      int columns = list_->verticalScrollBar()->sizeHint().width();
      for (const playlist::ListColumn& column : playlist::ListColumns) columns += column.width;
      const QSize first(std::clamp(ClientWidth + columns - list_->width(), ClientWidth, std::max(ClientWidth, area.width() * 9 / 10)),
                        std::clamp(ClientHeight + FirstStartExtraHeight, ClientHeight, std::max(ClientHeight, area.height() * 9 / 10)));
      resize(first);
      move(area.center() - QPoint(first.width() / 2, first.height() / 2));
    }
  }
}

void TMainForm::SaveStorage() {
  fileDialogs_->Save(storage_);
  storage_.SavePlacement(*this, normalFrame_);
  storage_.WriteString(QStringLiteral("ListColumns"), QString::fromLatin1(list_->ColumnState().toBase64()));
  storage_.WriteString(QStringLiteral("Volume"), QString::number(volume_->Level(), 'f', 2));
  storage_.WriteBool(NotifyName, notifyAction_->isChecked());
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
    // The show handler runs once the window is on screen, so that the sound
    // output's box and the notice open over it.
    QTimer::singleShot(0, this, &TMainForm::FormShow);
  }
}

void TMainForm::FormShow() {
  if (closed_) return;
  StartSound();
  if (closed_) return;  // closed while the box was open
  if (musicOptionsForm_ || TMusicOptionsForm::ShowsAtStart()) {
    if (TMusicOptionsForm* notice = Notice()) {
      notice->RestoreStorage();
      if (notice->ShowWarn()) dialogs_.RunModal(*notice);
    }
  }
  // The last session's rows first, the names of the command line after them.
  session_->Restore();
  // In one batch: 100,000 names one at a time would each be a change of the
  // list for its view, the reader and the desktop.
  commands_->AddEachFile(commandLine_);
  commandLine_.clear();
  actions_->UpdateAll();
  started_ = true;
}

void TMainForm::A_OptionsExecute() {
  if (TMusicOptionsForm* notice = Notice()) dialogs_.RunModal(*notice);
}

TMusicOptionsForm* TMainForm::Notice() {
  if (!musicOptionsForm_ && makeNotice_) musicOptionsForm_ = makeNotice_();
  return musicOptionsForm_;
}

void TMainForm::BringToFront() { actions_->Execute(ActionId::Restore); }

void TMainForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  TellShown();
  if (isMinimized()) tray_->Minimised();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  TellShown();
}

void TMainForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  TellShown();
}

void TMainForm::TellShown() {
  if (player_ && !closed_) player_->SetWindowShown(isVisible() && !isMinimized());
}

void TMainForm::HideToTray() { tray_->HideToTray(); }

void TMainForm::SetTagEditor(TagEditor editor) { entryActions_->SetTagEditor(std::move(editor)); }

const PlaybackState& TMainForm::Playback() const { return player_->State(); }

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // Closed from the tray's menu, by a signal or by the desktop's controls
    // while dialogs are open: they go first, as if cancelled, and none opens
    // again; no command starts once the song has stopped.
    dialogs_.CloseAll();
    // The position where it was heard, before the song stops.
    session_->Close();
    player_->FormCloseQuery();
    actions_->Shutdown();
    SaveStorage();
    FormClose();
  }
  event->accept();
}

void TMainForm::FormClose() {
  closed_ = true;
  session_->Close();
  player_->FormClose();
  tray_->Remove();
  SND_Stop();
  player_->ReleaseSound();
  SND_Free();
  emit closed();
}

void TMainForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const QPixmap strip = LeftStrip();
  painter.drawPixmap(0, 0, strip);
  // A taller window: the strip's last line goes on down.
  if (height() > strip.height())
    painter.drawPixmap(QRect(0, strip.height(), strip.width(), height() - strip.height()), strip,
                       QRect(0, strip.height() - 1, strip.width(), 1));
  painter.drawTiledPixmap(QRect(StripWidth + SpacerWidth, 0, width() - StripWidth - SpacerWidth, height()),
                          BackgroundTile());
  painter.setPen(Qt::white);
  const QSize extra = Extra();
  for (const PanelRow& row : Panels) {
    const QRect panel = Followed(row.geometry, row.follow, extra);
    painter.fillRect(panel, PanelColour);
    painter.drawRect(panel.adjusted(0, 0, -1, -1));
  }
}

}  // namespace app
