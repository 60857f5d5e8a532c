/*
 * Asks libopenmpt, loaded at run time, which extensions it reads and whether a file's first bytes
 * look like a module. The first call to one of the three public functions loads the library and
 * looks up its entry points; the outcome, failure included, is kept for the rest of the run.
 * Without the library each function returns a fallback answer.
 */
#include "ModuleLibrary.h"

#include <dlfcn.h>
#include <libopenmpt/libopenmpt.h>

#include <mutex>
#include <string_view>

namespace formats {
namespace {

// The calls of libopenmpt's C interface that are used here; its header
// gives their types, the library itself is not linked.
struct Calls {
  decltype(&openmpt_get_supported_extensions) supportedExtensions = nullptr;
  decltype(&openmpt_free_string) freeString = nullptr;
  decltype(&openmpt_probe_file_header) probeFileHeader = nullptr;
  decltype(&openmpt_probe_file_header_get_recommended_size) recommendedProbeSize = nullptr;
  // Set only when all four pointers were found, so it must be checked before one of them is
  // called.
  bool loaded = false;
};

constexpr std::size_t FallbackProbeBytes = 2048;

template <typename Function>
void Find(void* handle, const char* name, Function& function) {
  // Null when the library lacks the symbol; the type of the field passed in decides the cast.
  function = reinterpret_cast<Function>(::dlsym(handle, name));
}

const Calls& Library() {
  static const Calls calls = [] {
    Calls c;
    // Once loaded it stays for the rest of the run, as a linked library would.
    void* handle = ::dlopen("libopenmpt.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return c;
    Find(handle, "openmpt_get_supported_extensions", c.supportedExtensions);
    Find(handle, "openmpt_free_string", c.freeString);
    Find(handle, "openmpt_probe_file_header", c.probeFileHeader);
    Find(handle, "openmpt_probe_file_header_get_recommended_size", c.recommendedProbeSize);
    c.loaded = c.supportedExtensions && c.freeString && c.probeFileHeader && c.recommendedProbeSize;
    return c;
  }();
  return calls;
}

}  // namespace

std::optional<std::vector<std::string>> ModuleLibraryExtensions() {
  const Calls& calls = Library();
  if (!calls.loaded) return std::nullopt;
  const char* list = calls.supportedExtensions();
  if (!list) return std::nullopt;
  // "mod;xm;it;..."
  std::vector<std::string> extensions;
  std::string_view rest(list);
  while (!rest.empty()) {
    // Without a further ";" find gives npos, so both steps are clamped: "mod;xm" loses 4
    // characters, then "xm" loses 2 rather than 3.
    const std::size_t end = std::min(rest.find(';'), rest.size());
    std::string extension(rest.substr(0, end));
    for (char& c : extension)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (!extension.empty()) extensions.push_back(std::move(extension));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // The library allocated the list, so its own call frees it, once the words are copied out.
  calls.freeString(list);
  return extensions;
}

bool ModuleLibraryProbe(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  const Calls& calls = Library();
  if (!calls.loaded || head.empty()) return false;
  int error = 0;
  const char* message = nullptr;
  const int result = calls.probeFileHeader(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), head.size(), fileSize, nullptr,
                                           nullptr, nullptr, nullptr, &error, &message);
  if (message) calls.freeString(message);
  // A request for more data or an error counts as no, just like a plain mismatch.
  return result == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

std::size_t ModuleProbeBytes() {
  const Calls& calls = Library();
  return calls.loaded ? calls.recommendedProbeSize() : FallbackProbeBytes;
}

}  // namespace formats
