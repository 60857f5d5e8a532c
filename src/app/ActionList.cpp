#include "ActionList.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

#include <optional>
#include <stdexcept>

#include "Artwork.h"
#include "FileError.h"
#include "MPEGAudio.h"
#include "MusicPackage.h"
#include "PlaybackController.h"

namespace app {

const ActionRow& RowOf(ActionId id) {
  const ActionRow& row = ActionTable[std::size_t(id)];
  if (row.id != id) throw std::logic_error("action table out of order");
  return row;
}

QString ErrorBoxText(const QString& message) {
  return message.endsWith(u'.') ? message : message + u'.';
}

ActionList::ActionList(QWidget* shortcutHost) : QObject(shortcutHost) {
  for (const ActionRow& row : ActionTable) {
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(row.name));
    // Menus show the key after a tab; the key itself is handled by the
    // shortcuts below, so that two actions never compete for it.
    QString text = QString::fromUtf8(row.caption);
    if (row.key != NoKey)
      text += u'\t' + QKeySequence(QKeyCombination::fromCombined(row.key)).toString(QKeySequence::NativeText);
    action->setText(text);
    if (row.hint) {
      action->setToolTip(QString::fromUtf8(row.hint));
      action->setStatusTip(QString::fromUtf8(row.hint));
    }
    action->setIcon(ImageListIcon(row.image));
    action->setIconVisibleInMenu(true);
    const ActionId id = row.id;
    connect(action, &QAction::triggered, this, [this, id] { Execute(id); });
    EntryOf(id).action = action;

    if (row.key != NoKey && ShortcutTarget(row.key) == id) {
      auto* shortcut = new QShortcut(QKeySequence(QKeyCombination::fromCombined(row.key)), shortcutHost);
      shortcut->setContext(Qt::WindowShortcut);
      connect(shortcut, &QShortcut::activated, this, [this, id] { Execute(id); });
      shortcuts_.push_back(shortcut);
    }
  }
}

ActionList::~ActionList() = default;

QAction* ActionList::Action(ActionId id) const { return EntryOf(id).action; }

QString ActionList::Caption(ActionId id) { return QString::fromUtf8(RowOf(id).caption); }

void ActionList::SetCommand(ActionId id, Command command) { EntryOf(id).command = std::move(command); }

void ActionList::SetUpdateRule(ActionId id, UpdateRule rule) {
  EntryOf(id).rule = std::move(rule);
  Update(id);
}

bool ActionList::Update(ActionId id) {
  Entry& entry = EntryOf(id);
  const bool enabled = entry.rule ? entry.rule() : true;
  if (entry.action->isEnabled() != enabled) entry.action->setEnabled(enabled);
  return enabled;
}

void ActionList::UpdateAll() {
  for (const ActionRow& row : ActionTable) Update(row.id);
}

bool ActionList::Execute(ActionId id) {
  if (shut_ || !Update(id)) return false;
  Entry& entry = EntryOf(id);
  if (!entry.command) return false;
  Guarded(entry.command);
  UpdateAll();
  emit executed();
  return true;
}

void ActionList::Guarded(const std::function<void()>& work) const {
  if (shut_) return;
  try {
    work();
  } catch (const playlist::FileError& error) {  // list files, copies
    ShowError(error);
  } catch (const playback::PackageError& error) {
    ShowError(error);
  } catch (const playback::SoundDeviceError& error) {  // the device went away
    ShowError(error);
  } catch (const MpegUnit::InOutError& error) {
    ShowError(error);
  }
}

void ActionList::ShowError(const std::exception& error) const { ReportError(QString::fromStdString(error.what())); }

void ActionList::ReportError(const QString& message) const {
  if (errorSink_ && !shut_) errorSink_(ErrorBoxText(message));
}

std::optional<ActionId> ActionList::ShortcutTarget(int key) {
  if (key == NoKey) return std::nullopt;
  for (const ActionRow& row : ActionTable)
    if (row.key == key) return row.id;
  return std::nullopt;
}

void ActionList::FillMenu(QMenu& menu, const ActionId* items, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i] == Separator)
      menu.addSeparator();
    else
      menu.addAction(Action(items[i]));
  }
}

}  // namespace app
