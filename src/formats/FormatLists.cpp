/*
 * Turns the format registry's rows into display text: wrapped help, dialog filters and plain
 * extension lists. Each call builds its string afresh from the registry, and the lists share one
 * joining helper.
 */
#include "FormatLists.h"

#include <vector>

#include "FormatRegistry.h"

namespace formats {
namespace {

std::string Join(const std::vector<std::string>& words, const std::string& prefix, const std::string& between) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += between;
    text += prefix + word;
  }
  return text;
}

}  // namespace

std::string FormatsHelpText(std::size_t width) {
  std::string text;
  for (const Format& format : Formats()) {
    std::string line = "  " + std::string(format.name) + ":";
    const std::string indent(4, ' ');
    for (const std::string& extension : ExtensionsOf(format)) {
      // The 1 is the space before the extension: at width 79 a 75-column line still takes "mp3"
      // (75 + 1 + 3 = 79), a 76-column one wraps first.
      if (line.size() + 1 + extension.size() > width) {
        text += line + "\n";
        // Three spaces, since the next extension brings the fourth.
        line = indent.substr(1);
      }
      line += " " + extension;
    }
    text += line + "\n";
  }
  return text;
}

std::string FilePatterns() { return Join(AllExtensions(), "*.", " "); }

std::string RowFilters() {
  std::string filters;
  for (const Format& format : Formats()) {
    if (!filters.empty()) filters += ";;";
    filters += std::string(format.name) + " (" + Join(ExtensionsOf(format), "*.", " ") + ")";
  }
  return filters;
}

std::string ExtensionList() { return Join(AllExtensions(), "", ", "); }

}  // namespace formats
