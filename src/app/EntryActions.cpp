#include "EntryActions.h"

#include <QFile>
#include <QUrl>

#include "ActionList.h"
#include "FileDialogMemory.h"
#include "MusicPackage.h"
#include "Names.h"
#include "PlayListView.h"
#include "PlayerControl.h"
#include "SongCopy.h"
#include "UserDialogs.h"

namespace app {

void EntryActions::Bind(ActionList& actions) {
  actions.SetCommand(ActionId::TagEdit, [this] { A_TagEditExecute(); });
  actions.SetCommand(ActionId::Goto, [this] { A_GotoExecute(); });
  actions.SetCommand(ActionId::SaveFile, [this] { A_SaveFileExecute(); });
  actions.SetUpdateRule(ActionId::TagEdit, [this] { return A_TagEditUpdate(); });
  actions.SetUpdateRule(ActionId::Goto, [this] { return A_GotoUpdate(); });
  actions.SetUpdateRule(ActionId::SaveFile, [this] { return A_SaveFileUpdate(); });
}

void EntryActions::A_TagEditExecute() {
  if (tagEditor_) tagEditor_(playlist::FullPath(list_.Row(list_.SelectedIndex())));
}

bool EntryActions::A_TagEditUpdate() const {
  const int index = list_.SelectedIndex();
  return index >= 0 && playlist::ExtensionOf(list_.Row(index).EntryName) == ".mp3";
}

// The folder opens in the desktop's file manager, as a local file address:
// no shell sees the name.
void EntryActions::A_GotoExecute() {
  const std::string& folder = list_.Row(list_.SelectedIndex()).Folder;
  dialogs_.OpenUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))));
}

bool EntryActions::A_GotoUpdate() const { return list_.SelectedIndex() >= 0; }

// Copies the song that plays where the user says; a package's module is
// extracted again for it, and that file goes again afterwards, whatever
// happened.
void EntryActions::A_SaveFileExecute() {
  const std::string sourceFile = player_.State().SourceFile;
  const playback::ExtractedModule extracted(sourceFile, player_.Controller().ResolvePlayable(sourceFile),
                                            player_.Controller().Folder());
  const std::string destination = fileDialogs_.ChooseSongCopy(extracted.File());
  if (!destination.empty()) playlist::CopySongFile(extracted.File(), destination);
}

bool EntryActions::A_SaveFileUpdate() const { return AnyChannelActive(player_.State()); }

}  // namespace app
