// The file names given on the player's command line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

// The names as given, bytes and case kept, empty ones left out; a relative
// name is joined to `workingFolder`, so the play list row says where the file
// is and the file can still be found after the player changes folder.
std::vector<std::string> CommandLineNames(int argc, const char* const* argv,
                                          const std::filesystem::path& workingFolder);

}  // namespace app
