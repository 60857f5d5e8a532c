// The actions on the selected row's file and on the song that plays: the
// tag editor for an MP3 row, the row's folder in the file manager, and Save
// song.
#pragma once

#include <functional>
#include <string>

namespace playlist {
class PlayListView;
}

namespace app {

class ActionList;
class FileDialogMemory;
class PlayerControl;
class UserDialogs;

class EntryActions {
 public:
  // Shows the tag editor modally on the file `path`.
  using TagEditor = std::function<void(const std::string& path)>;

  EntryActions(playlist::PlayListView& list, PlayerControl& player, UserDialogs& dialogs, FileDialogMemory& fileDialogs)
      : list_(list), player_(player), dialogs_(dialogs), fileDialogs_(fileDialogs) {}

  void SetTagEditor(TagEditor editor) { tagEditor_ = std::move(editor); }
  // Gives the actions their commands and update rules.
  void Bind(ActionList& actions);

  void A_TagEditExecute();
  bool A_TagEditUpdate() const;
  void A_GotoExecute();
  bool A_GotoUpdate() const;
  void A_SaveFileExecute();
  bool A_SaveFileUpdate() const;

 private:
  playlist::PlayListView& list_;
  PlayerControl& player_;
  UserDialogs& dialogs_;
  FileDialogMemory& fileDialogs_;
  TagEditor tagEditor_;
};

}  // namespace app
