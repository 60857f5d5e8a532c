// Fuzzes the reading of list files through ListBuilder::AddFile: the input,
// split at each "|" into up to four parts, becomes the list files a.m3u,
// b.m3u, c.m3u and d.m3u in the current folder (the target's private one),
// beside the plain file x.mod; a.m3u is added. The lists may name each other
// and themselves, by these names or others ("./a.m3u", "../<folder>/b.m3u"),
// so nested and circular lists are read. Every row must come from a line of
// one of the lists, and the reading must end (libFuzzer's -timeout).
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "ListBuilder.h"
#include "ListFile.h"
#include "Names.h"

namespace {

using fuzzsupport::fail;

constexpr char Separator = '|';
constexpr const char* ListNames[] = {"a.m3u", "b.m3u", "c.m3u", "d.m3u"};
// Lists that name each other many times multiply their rows (a list of n
// lines naming one of n lines naming one of n gives n^3 rows); beyond this
// many rows the run ends, as the reading itself is what is tested.
constexpr std::size_t MaxRows = 20000;

struct Enough {};

// The row a plain line becomes, as text.
std::string RowText(std::string_view entryName, std::string_view folder) {
  return std::string(folder) + '\0' + std::string(entryName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzzsupport::PrivateDir dir;
  static const bool entered = [] {
    if (::chdir(dir.file("").c_str()) != 0) fail("cannot enter the private folder");
    const std::uint8_t song[] = {1, 2, 3};
    fuzzsupport::writeFile("x.mod", song, sizeof song);
    return true;
  }();
  (void)entered;

  // The rows each plain line of any list may give.
  std::set<std::string> possible;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  for (const char* name : ListNames) {
    if (at > input.size()) {
      ::unlink(name);
      continue;
    }
    const std::size_t end = std::min(input.find(Separator, at), input.size());
    const std::string_view text = input.substr(at, end - at);
    fuzzsupport::writeFile(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    for (const std::string& line : playlist::SplitLines(text))
      if (!line.empty() && playlist::ExtensionOf(line) != ".m3u")
        possible.insert(RowText(playlist::NameOf(line), playlist::FolderOf(line)));
    at = end + 1;
  }

  std::size_t rows = 0;
  playlist::ListBuilder builder([&](playlist::PlayListItem&& row) {
    if (!possible.count(RowText(row.EntryName, row.Folder)))
      fail("a row that no line gives: " + row.Folder + " / " + row.EntryName);
    if (++rows == MaxRows) throw Enough{};
  });
  const auto addAll = [&] {
    rows = 0;
    try {
      builder.AddFile(ListNames[0]);
    } catch (const playlist::ListFileError&) {
      // a list names a list that is missing
    } catch (const Enough&) {
    }
    return rows;
  };
  // The same builder again, after an exception perhaps: nothing of the
  // nesting it left may stay behind.
  if (addAll() != addAll()) fail("the same lists gave a different number of rows");
  return 0;
}
