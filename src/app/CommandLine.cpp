#include "CommandLine.h"

namespace app {

std::vector<std::string> CommandLineNames(int argc, const char* const* argv,
                                          const std::filesystem::path& workingFolder) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name.empty()) continue;
    if (name.front() != '/') name = (workingFolder / name).string();
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace app
