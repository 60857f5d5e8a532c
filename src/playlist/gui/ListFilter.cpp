#include "ListFilter.h"

#include <QFile>

#include <algorithm>
#include <cctype>

namespace playlist {

namespace {

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `word` (small ASCII letters) in `text` (ASCII), capitals of text counting
// as small letters.
bool ContainsAscii(std::string_view text, const std::string& word) {
  const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return it != text.end();
}

}  // namespace

QString ListFilter::Folded(const QString& text) {
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString folded;
  folded.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (!c.isMark()) folded.append(c);
  return folded.toCaseFolded();
}

ListFilter::ListFilter(const QString& typed) {
  for (const QString& part : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString trimmed = part.trimmed();
    if (trimmed.isEmpty()) continue;
    Word word;
    word.folded = Folded(trimmed);
    const QByteArray bytes = word.folded.toUtf8();
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      word.ascii = bytes.toStdString();
    words_.push_back(std::move(word));
  }
}

bool ListFilter::Found(const Word& word, std::string_view bytes, bool fileName) const {
  if (bytes.empty()) return false;
  // Most names are plain ASCII: they are searched as they are, without
  // making a folded copy of them.
  if (!word.ascii.empty() && IsAscii(bytes)) return ContainsAscii(bytes, word.ascii);
  const QByteArray raw(bytes.data(), qsizetype(bytes.size()));
  const QString text = fileName ? QFile::decodeName(raw) : QString::fromUtf8(raw);
  return Folded(text).contains(word.folded);
}

bool ListFilter::operator()(const ListEntry& entry) const {
  for (const Word& word : words_) {
    const bool found = Found(word, entry.item.EntryName, true) || Found(word, entry.item.Folder, true) ||
                       Found(word, entry.facts.title(), false) ||
                       Found(word, entry.facts.artist(), false) || Found(word, entry.facts.album(), false);
    if (!found) return false;
  }
  return true;
}

}  // namespace playlist
