// The session's two files in a folder of this user's own: "session" (the
// place: selection and song, small, written often) and "session-rows" (the
// rows, written only when the list changed). Each is written beside its
// name and renamed over it once on the disk, so that a stop at any moment
// leaves the old file or the new one, whole; the rows go first, and a place
// names the rows' generation it belongs with. No Qt. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SessionState.h"

namespace session {

class SessionStore {
 public:
  // $XDG_STATE_HOME/korvalen, or ~/.local/state/korvalen; empty when there
  // is no home to put it in.
  static std::string DefaultFolder();

  // Keeps the session in `folder` (made, mode 0700, when first written);
  // empty: nowhere (nothing is read or written).
  explicit SessionStore(std::string folder);

  std::string PlaceFile() const;
  std::string RowsFile() const;

  // What the files hold: empty when the rows file is missing, damaged or of
  // another format; the rows without a place when the place file is, or
  // belongs with other rows.
  SessionState Read();
  // Each writes its file whole (mode 0600): 0, or the errno value of the
  // failure, after which the file is as it was.
  int WriteRows(const std::vector<SessionRow>& rows);
  int WritePlace(const SessionPlace& place);
  // Removes both files.
  void Remove() const;

 private:
  int Write(const std::string& target, const std::string& text);

  std::string folder_;
  bool folderReady_ = false;  // made and found this user's own
  std::uint64_t generation_ = 0;  // of the rows read or written last
};

}  // namespace session
