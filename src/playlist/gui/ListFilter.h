// What the list's filter field asks for: every word typed must be found in
// the row's file name (its folder too), title, artist or album. Case and accents do not count
// ("Beyonce" finds "Beyoncé", "ÆON" finds "æon"): texts are compared in their
// case-folded form with combining marks left out.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

#include "PlayList.h"

namespace playlist {

class ListFilter {
 public:
  explicit ListFilter(const QString& typed);

  // No word was typed: every row is shown.
  bool Empty() const { return words_.empty(); }
  bool operator()(const ListEntry& entry) const;

  // `text` without case and accents.
  static QString Folded(const QString& text);

 private:
  struct Word {
    QString folded;
    std::string ascii;  // the folded word as bytes when it is plain ASCII, else empty
  };
  bool Found(const Word& word, std::string_view bytes, bool fileName) const;

  std::vector<Word> words_;
};

}  // namespace playlist
