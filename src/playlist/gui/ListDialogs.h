// The file dialogs and questions that the play list's commands ask: each
// returns what the user chose, empty (or false) when cancelled. Names are
// file-system bytes.
#pragma once

#include <string>
#include <vector>

namespace playlist {

class ListDialogs {
 public:
  virtual ~ListDialogs() = default;
  // Files to add to the list (several; existing files only).
  virtual std::vector<std::string> ChooseFilesToAdd() = 0;
  // A folder whose songs are to be added, with those of its subfolders.
  virtual std::string ChooseFolderToAdd() { return {}; }
  // A list file to load (one existing file).
  virtual std::string ChooseListToLoad() = 0;
  // The list file to save to (may exist; it is then replaced).
  virtual std::string ChooseListToSave() = 0;
  // Whether the list file `name`, which the user may not write, is to be
  // replaced all the same.
  virtual bool ConfirmReplacingProtected(const std::string& name) = 0;
};

}  // namespace playlist
