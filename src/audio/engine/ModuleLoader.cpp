/*
 * Turns a module's enum value into the function table of its shared object, loading the object on
 * first use. The enum picks a row, the row's place picks the cache slots for table and failure
 * text, and the folder is worked out anew for each load attempt. Both loading functions share that
 * cache, since the one with a string calls the one with a C string. A table is cached only after
 * its version and size match this program's.
 */
#include "ModuleLoader.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace sndlib::detail {
namespace {

struct ModuleRow {
  AudioModule module;
  const char* file;
  const char* what;  // for the user: "the <what> could not be loaded"
};

// One row a module; the file names are those the build gives them.
constexpr ModuleRow Modules[] = {
    {AudioModule::Sndfile, "korvalen-audio-sndfile.so", "WAV, FLAC and Ogg decoder module"},
    {AudioModule::Mpg123, "korvalen-audio-mpg123.so", "MP3 decoder module"},
    {AudioModule::Openmpt, "korvalen-audio-openmpt.so", "tracker module decoder module"},
    {AudioModule::Ffmpeg, "korvalen-audio-ffmpeg.so", "M4A, WMA and WavPack decoder module"},
    {AudioModule::Sdl, "korvalen-audio-sdl.so", "sound output module"},
    {AudioModule::Pulse, "korvalen-audio-pulse.so", "sound server output module"},
};

// Returns a reference into the table itself, never a copy, because the loader derives the row's
// index from its address. A value without a row gets the first one.
const ModuleRow& RowOf(AudioModule module) {
  for (const ModuleRow& row : Modules)
    if (row.module == module) return row;
  return Modules[0];
}

// Whether `path` lies inside the folder `folder` (both absolute, normal).
bool Inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

}  // namespace

std::string AudioModuleFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return KORVALEN_INSTALLED_MODULE_DIR;
  if (Inside(program, std::filesystem::path(KORVALEN_BUILD_TREE).lexically_normal()))
    return KORVALEN_BUILD_MODULE_DIR;
  return (program.parent_path() / KORVALEN_MODULE_DIR_FROM_PROGRAM).lexically_normal().string();
}

const ModuleTable* LoadAudioModule(AudioModule module, std::string* error) {
  const char* why = nullptr;
  // The address of a const char* selects the other overload, so this is no recursion.
  const ModuleTable* table = LoadAudioModule(module, &why);
  if (!table && error) *error = why;
  return table;
}

const ModuleTable* LoadAudioModule(AudioModule module, const char** error) {
  static std::mutex mutex;
  static std::array<const ModuleTable*, std::size(Modules)> loaded{};
  static std::array<std::string, std::size(Modules)> failures;
  const ModuleRow& row = RowOf(module);
  const auto index = static_cast<std::size_t>(&row - Modules);
  // Held across dlopen as well, so threads asking at once load a module one after another and the
  // later ones find it cached.
  std::lock_guard lock(mutex);
  if (loaded[index]) return loaded[index];
  const auto fail = [&](const std::string& why) -> const ModuleTable* {
    failures[index] = std::string("the ") + row.what + " could not be loaded: " + why;
    if (error) *error = failures[index].c_str();
    return nullptr;
  };
  const std::string path = AudioModuleFolder() + "/" + row.file;
  // A module that does not load is tried again the next time: it may be
  // installed meanwhile. One that loads stays, as a linked library would.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    return fail(why ? why : path);
  }
  using Entry = const ModuleTable* (*)();
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "korvalen_audio_module"));
  const ModuleTable* table = entry ? entry() : nullptr;
  // Checked before any function pointer is used; the size also catches a table that grew while its
  // version stayed the same.
  if (!table || table->version != ModuleInterfaceVersion || table->size != sizeof(ModuleTable)) {
    ::dlclose(handle);
    return fail(path + " is not a module of this version of the program");
  }
  loaded[index] = table;
  return table;
}

}  // namespace sndlib::detail
