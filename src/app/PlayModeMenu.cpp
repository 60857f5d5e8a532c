/*
 * Offers the player's repeat, shuffle and stop-after settings as one set of checkable actions for
 * menus. A click goes to the player, which holds the real state, and the checks are then read back
 * from it. Changes made elsewhere arrive through playModeChanged and take the same path back.
 */
#include "PlayModeMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "PlayerControl.h"

namespace app {

namespace {

struct RepeatRow {
  playback::Repeat repeat;
  const char* caption;
};
constexpr RepeatRow Repeats[] = {
    {playback::Repeat::None, "Repeat off"},
    {playback::Repeat::Song, "Repeat song"},
    {playback::Repeat::List, "Repeat list"},
};

QAction* Checkable(const char* caption, QObject* parent) {
  auto* action = new QAction(QString::fromUtf8(caption), parent);
  action->setCheckable(true);
  return action;
}

}  // namespace

PlayModeMenu::PlayModeMenu(PlayerControl& player, QObject* parent) : QObject(parent), player_(player) {
  auto* repeats = new QActionGroup(this);
  repeats->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  for (const RepeatRow& row : Repeats) {
    QAction* action = Checkable(row.caption, this);
    repeats->addAction(action);
    // The enum value is the array index, so each playback::Repeat value needs a row here and must
    // stay below 3; ShowMode dereferences the slot unchecked.
    repeat_[std::size_t(row.repeat)] = action;
    const playback::Repeat repeat = row.repeat;
    // triggered comes from a click but not from setChecked, so ShowMode can set checks without
    // calling the player again.
    connect(action, &QAction::triggered, this, [this, repeat] {
      playback::PlayMode mode = player_.PlayMode();
      mode.repeat = repeat;
      player_.SetPlayMode(mode);
      ShowMode();
    });
  }
  shuffle_ = Checkable("Shuffle", this);
  connect(shuffle_, &QAction::triggered, this, [this](bool on) {
    playback::PlayMode mode = player_.PlayMode();
    mode.shuffle = on;
    player_.SetPlayMode(mode);
    ShowMode();
  });
  stopAfter_ = Checkable("Stop after this song", this);
  connect(stopAfter_, &QAction::triggered, this, [this](bool on) {
    player_.SetStopAfterCurrent(on);
    ShowMode();
  });
  connect(&player_, &PlayerControl::playModeChanged, this, &PlayModeMenu::ShowMode);
  // Runs last, since it dereferences all the actions made above.
  ShowMode();
}

QMenu* PlayModeMenu::MakeMenu(QWidget* parent) {
  auto* menu = new QMenu(Title, parent);
  menu->setObjectName(QStringLiteral("PlayModeMenu"));
  // The menu does not own the actions, so deleting it leaves them for other menus.
  for (QAction* action : repeat_) menu->addAction(action);
  menu->addSeparator();
  menu->addAction(shuffle_);
  menu->addSeparator();
  menu->addAction(stopAfter_);
  return menu;
}

QAction& PlayModeMenu::RepeatAction(playback::Repeat repeat) const { return *repeat_[std::size_t(repeat)]; }

// A click checks or unchecks its action before the player is asked; the
// checks are set again from what the player took.
void PlayModeMenu::ShowMode() {
  const playback::PlayMode& mode = player_.PlayMode();
  // The exclusive group unchecks the other two.
  RepeatAction(mode.repeat).setChecked(true);
  shuffle_->setChecked(mode.shuffle);
  stopAfter_->setChecked(player_.StopAfterCurrent());
}

}  // namespace app
