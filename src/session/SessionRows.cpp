#include "SessionRows.h"

namespace session {

std::shared_ptr<const std::vector<SessionRow>> RowsOf(const playlist::PlayList& list) {
  auto rows = std::make_shared<std::vector<SessionRow>>();
  rows->reserve(list.AllCount());
  for (const playlist::ListEntry& entry : list.AllRows())
    rows->push_back({playlist::FullPath(entry.item), entry.facts.Expanded()});
  return rows;
}

}  // namespace session
