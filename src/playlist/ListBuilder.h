// Turning names into rows: a plain name becomes one row, a list file (".m3u",
// ".m3u8" or ".pls", exactly in small letters; ListEntries.h) adds the rows
// of its songs in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "PlayListItem.h"
#include "SongFacts.h"

namespace playlist {

// The row for one name: NameOf, the file's size (or FileNAText), FolderOf.
// The name is taken as it is: no change of case, no check of the extension.
PlayListItem RowFor(const std::string& name);

// Adds names to a list through a sink that receives each new row in order
// (the list view appends it). Not thread-safe; one builder per command.
class ListBuilder {
 public:
  using Sink = std::function<void(PlayListItem&&)>;

  explicit ListBuilder(Sink sink);
  // Appends to `rows`, which must outlive the builder.
  explicit ListBuilder(std::vector<PlayListItem>& rows);

  // What a list said of a row it named (its title, its length), with the
  // row's place among those the builder made (counted from 0).
  struct Hint {
    std::size_t row;
    SongFacts facts;
  };
  // The hints of the lists read since; taken by the caller.
  std::vector<Hint> TakeHints() { return std::move(hints_); }

  // An empty name adds nothing; a name whose extension is ".m3u" is read as a
  // list file and its lines go through AddFile in turn; any other name adds
  // RowFor(name). A list file that is being read already (further up the
  // nesting) is skipped, so a list naming itself, directly or through other
  // lists, ends. Throws ListFileError when a list file cannot be read (as
  // ReadListFile: a named pipe, a device or a file too large for a list is
  // refused at once); the rows given to the sink before that stay given.
  void AddFile(const std::string& name);
  // AddFile for each name, first to last.
  void AddFiles(std::span<const std::string> names);

 private:
  // A list file is known by its device and inode, so other names of the same
  // file (relative, with "..", through links) are recognised; by its name
  // when stat fails.
  struct ListIdentity {
    std::uint64_t device = 0, inode = 0;
    std::string name;
    bool operator==(const ListIdentity&) const = default;
  };

  void AddListFile(const std::string& name);

  Sink sink_;
  std::size_t made_ = 0;  // rows given to the sink
  std::vector<Hint> hints_;
  std::vector<ListIdentity> reading_;
};

}  // namespace playlist
