// The format registry's rows as the programs show them: in help texts, in
// the open dialog's filter, in the play tool's refusal.
#pragma once

#include <cstddef>
#include <string>

namespace formats {

// One paragraph per row, "  NAME: ext ext ...", wrapped at `width` columns
// with the extensions' lines indented under the first.
std::string FormatsHelpText(std::size_t width = 79);

// "*.669 *.aac ..." of every extension, sorted; for the open dialog, which
// matches in any letter case.
std::string FilePatterns();

// One dialog filter a row, "FLAC (*.flac)", joined with ";;".
std::string RowFilters();

// "669, aac, ..." of every extension.
std::string ExtensionList();

}  // namespace formats
