#include "ListBuilder.h"

#include <sys/stat.h>

#include <algorithm>

#include "ListEntries.h"
#include "ListFile.h"
#include "Names.h"

namespace playlist {

PlayListItem RowFor(const std::string& name) {
  const std::int64_t size = FileSizeOf(name);
  return PlayListItem{std::string(NameOf(name)), size < 0 ? std::string(FileNAText) : std::to_string(size),
                      std::string(FolderOf(name))};
}

ListBuilder::ListBuilder(Sink sink) : sink_(std::move(sink)) {}

ListBuilder::ListBuilder(std::vector<PlayListItem>& rows)
    : sink_([&rows](PlayListItem&& row) { rows.push_back(std::move(row)); }) {}

void ListBuilder::AddFile(const std::string& name) {
  if (name.empty()) return;
  if (ListKindOf(name)) {
    AddListFile(name);
  } else {
    sink_(RowFor(name));
    ++made_;
  }
}

void ListBuilder::AddFiles(std::span<const std::string> names) {
  for (const auto& name : names) AddFile(name);
}

void ListBuilder::AddListFile(const std::string& name) {
  ListIdentity identity;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    identity.device = std::uint64_t(st.st_dev);
    identity.inode = std::uint64_t(st.st_ino);
  } else {
    identity.name = name;
  }
  if (std::find(reading_.begin(), reading_.end(), identity) != reading_.end()) return;

  reading_.push_back(identity);
  struct Leave {
    std::vector<ListIdentity>& reading;
    ~Leave() { reading.pop_back(); }
  } leave{reading_};

  const std::vector<ListedSong> songs =
      ListedSongs(ReadListFile(name), *ListKindOf(name), std::string_view(FolderOf(name)));
  for (const ListedSong& song : songs) {
    const std::size_t before = made_;
    AddFile(song.name);
    // A hint goes with a song's own row, not with the rows of a list it names.
    if (made_ == before + 1 && !ListKindOf(song.name) && (!song.title.empty() || song.lengthMs >= 0))
      hints_.push_back({before, SongFacts{song.title, {}, {}, song.lengthMs}});
  }
}

}  // namespace playlist
