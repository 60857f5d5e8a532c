// The rows a session keeps of a play list: every row, hidden ones too, in
// list order, each with what is known of its song.
#pragma once

#include <memory>
#include <vector>

#include "PlayList.h"
#include "SessionState.h"

namespace session {

std::shared_ptr<const std::vector<SessionRow>> RowsOf(const playlist::PlayList& list);

}  // namespace session
