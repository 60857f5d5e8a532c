// The list filter's rules: every typed word somewhere in the row's file
// name, folder, title, artist or album; case and accents do not count.
#include <gtest/gtest.h>

#include <string>

#include "ListFilter.h"

namespace {

using namespace playlist;

ListEntry Row(std::string name, std::string folder, std::string title = {}, std::string artist = {},
              std::string album = {}) {
  ListEntry entry;
  entry.item = {std::move(name), "1", std::move(folder)};
  entry.facts = RowFacts({std::move(title), std::move(artist), std::move(album), -1});
  return entry;
}

TEST(ListFilter, EveryWordInSomeFieldCaseAndAccentsIgnored) {
  struct Case {
    const char* typed;
    ListEntry row;
    bool shown;
  };
  const ListEntry tagged = Row("03 Track.flac", "/music/Björk/Homogenic", "Jóga", "Björk", "Homogenic");
  const Case cases[] = {
      {"", tagged, true},
      {"   ", tagged, true},
      {"joga", tagged, true},             // accent in the title, none typed
      {"JÓGA", tagged, true},             // capitals and accent typed
      {"bjork homogenic", tagged, true},  // words in different fields
      {"homogenic bjork", tagged, true},  // in any order
      {"bjork vespertine", tagged, false},  // one word missing is enough to hide
      {"track", tagged, true},            // the file name
      {"music", tagged, true},            // its folder
      {"03 flac", tagged, true},
      {"track.mp3", tagged, false},
      {"йога", Row("a.mp3", "/m", "ЙОГА"), true},      // case folds beyond ASCII
      {"cafe", Row("CAFÉ.mp3", "/m"), true},           // non-ASCII file names too
      {"ﬁve", Row("five.mp3", "/m"), true},            // compatibility forms fold (the ligature fi)
      {"e", Row("\xff\xfe.mp3", "/m"), false},         // bytes that are no UTF-8 match nothing typed
      {"x", Row("a.mp3", "/m", "", "", ""), false},   // unread rows are found by their name only
  };
  for (const Case& c : cases) {
    const ListFilter filter(QString::fromUtf8(c.typed));
    EXPECT_EQ(filter.Empty() || filter(c.row), c.shown) << '"' << c.typed << "\" on " << c.row.item.EntryName;
  }
}

}  // namespace
