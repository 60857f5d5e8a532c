// The main window's actions, built from the action table. Executing an action
// from anywhere runs its update rule first and its command only when enabled;
// a command's file errors are caught and shown, and the program goes on.
// The update rules run after every command and whenever the window tells
// that something they read has changed; nothing polls them.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "ActionTable.h"

class QAction;
class QMenu;
class QShortcut;
class QWidget;

namespace app {

class ActionList : public QObject {
  Q_OBJECT
 public:
  using Command = std::function<void()>;
  using UpdateRule = std::function<bool()>;
  using ErrorSink = std::function<void(const QString& message)>;

  // The shortcuts answer while `shortcutHost` (the main window) is active.
  explicit ActionList(QWidget* shortcutHost);
  ~ActionList() override;

  QAction* Action(ActionId id) const;
  // The caption as buttons show it ("&&" for a literal "&").
  static QString Caption(ActionId id);

  void SetCommand(ActionId id, Command command);
  // An action without an update rule is always enabled.
  void SetUpdateRule(ActionId id, UpdateRule rule);

  // Runs the update rule and sets the enabled state; returns it.
  bool Update(ActionId id);
  void UpdateAll();
  // Update, then the command if enabled; true when the command ran. Once
  // the list is shut, nothing runs.
  bool Execute(ActionId id);
  // The window is closing: from now on no command starts and no work that
  // Guarded would run starts either (a command that a closed dialog lets go
  // on ends there).
  void Shutdown() { shut_ = true; }
  bool IsShut() const { return shut_; }

  // The action that a key press reaches: the first in list order that carries
  // the key, enabled or not.
  static std::optional<ActionId> ShortcutTarget(int key);

  // Where the messages of commands that failed go (the application's error box).
  void SetErrorSink(ErrorSink sink) { errorSink_ = std::move(sink); }
  // Shows `message` as a failed command's file error is shown.
  void ReportError(const QString& message) const;
  // Runs `work` as commands run: a file error it raises goes to the error
  // sink as one message, and the program goes on. Nothing once shut.
  void Guarded(const std::function<void()>& work) const;

  // Builds a menu of the given items.
  template <std::size_t N>
  void FillMenu(QMenu& menu, const std::array<ActionId, N>& items) const {
    FillMenu(menu, items.data(), N);
  }

 signals:
  // A command ran (and the update rules after it).
  void executed();

 private:
  struct Entry {
    QAction* action = nullptr;
    Command command;
    UpdateRule rule;
  };

  void FillMenu(QMenu& menu, const ActionId* items, std::size_t count) const;
  void ShowError(const std::exception& error) const;
  Entry& EntryOf(ActionId id) { return entries_[std::size_t(id)]; }
  const Entry& EntryOf(ActionId id) const { return entries_[std::size_t(id)]; }

  std::array<Entry, ActionTable.size()> entries_;
  std::vector<QShortcut*> shortcuts_;
  ErrorSink errorSink_;
  bool shut_ = false;
};

// The text the application's error box shows for a failed command: the
// message with a full stop appended when it does not end in one.
QString ErrorBoxText(const QString& message);

}  // namespace app
