// The main window's five file dialogs, each opening with the name it was
// last closed with; the names are kept in the window's settings group. Also
// the question before a list replaces a file the user may not write.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "ListDialogs.h"
#include "UserDialogs.h"

class QWidget;

namespace app {

class FormStorage;

class FileDialogMemory final : public playlist::ListDialogs {
 public:
  FileDialogMemory(UserDialogs& dialogs, QWidget& owner) : dialogs_(dialogs), owner_(owner) {}

  std::vector<std::string> ChooseFilesToAdd() override;
  std::string ChooseFolderToAdd() override;
  std::string ChooseListToLoad() override;
  std::string ChooseListToSave() override;
  bool ConfirmReplacingProtected(const std::string& name) override;

  // Where Save song copies `song` to, the dialog opening on the song's own
  // name and offering its extension; empty when cancelled.
  std::string ChooseSongCopy(const std::string& song);

  void Restore(const FormStorage& storage);
  void Save(const FormStorage& storage) const;

 private:
  struct Remembered {
    const char* setting;
    QString fileName;
    QString initial;  // before anything was chosen
  };
  // The dialog of `remembered`, opening on its last name.
  QStringList Ask(Remembered& remembered, FileDialogOptions options);

  UserDialogs& dialogs_;
  QWidget& owner_;
  Remembered openDialog_{"OpenDialog_FileName", {}, {}};
  Remembered openListDialog_{"OpenListDialog_FileName", {}, QStringLiteral("default")};
  Remembered saveDialog_{"SaveDialog_FileName", {}, {}};
  Remembered saveListDialog_{"SaveListDialog_FileName", {}, QStringLiteral("default")};
  Remembered openFolderDialog_{"OpenFolderDialog_FileName", {}, {}};
  Remembered* all_[5] = {&openDialog_, &openListDialog_, &saveDialog_, &saveListDialog_, &openFolderDialog_};
};

}  // namespace app
