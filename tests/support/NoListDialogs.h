// The play list's dialogs for tests that never open one: every question is
// answered as if cancelled.
#pragma once

#include <string>
#include <vector>

#include "ListDialogs.h"

namespace fixtures {

class NoListDialogs : public playlist::ListDialogs {
 public:
  std::vector<std::string> ChooseFilesToAdd() override { return {}; }
  std::string ChooseListToLoad() override { return {}; }
  std::string ChooseListToSave() override { return {}; }
  bool ConfirmReplacingProtected(const std::string&) override { return false; }
};

}  // namespace fixtures
