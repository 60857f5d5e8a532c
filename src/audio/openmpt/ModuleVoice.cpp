#include "ModuleVoice.h"

#include <libopenmpt/libopenmpt.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SourceFile.h"
#include "ThreadName.h"

namespace sndlib {

namespace {

struct ModuleDeleter {
  void operator()(openmpt_module* module) const { openmpt_module_destroy(module); }
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

// libopenmpt writes its warnings and load errors to stderr by default; a file
// that is no module is an ordinary outcome here, reported by nullptr alone.
void dropLogMessage(const char*, void*) {}
int dropError(int, void*) { return OPENMPT_ERROR_FUNC_RESULT_NONE; }

std::string metadata(openmpt_module* module, const char* key) {
  const char* value = openmpt_module_get_metadata(module, key);
  if (!value) return {};
  std::string text(value);
  openmpt_free_string(value);
  return text;
}

// The whole file, read once; false when reading failed.
bool ReadWholeFile(detail::SourceFile& file, std::vector<char>& bytes) {
  bytes.resize(static_cast<std::size_t>(file.size()));
  const std::ptrdiff_t got = file.readAt(bytes.data(), bytes.size(), 0);
  if (got < 0) return false;
  // A file cut short since it was opened gives what it still holds.
  bytes.resize(static_cast<std::size_t>(got));
  return true;
}

// The same on a thread of its own, `whileReading` called every few
// milliseconds on this one until the file is read: first before the reader
// is looked at, so that it runs at least once.
bool ReadWholeFileWhileWaiting(detail::SourceFile& file, std::vector<char>& bytes,
                               const ModuleVoice::WaitFunction& whileReading) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false, read = false;
  std::thread reader([&] {
    NameThisThread("module-reader");
    const bool ok = ReadWholeFile(file, bytes);
    {
      std::lock_guard lock(mutex);
      read = ok;
      done = true;
    }
    finished.notify_all();
  });
  for (;;) {
    whileReading();
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) break;
  }
  reader.join();
  return read;
}

}  // namespace

struct ModuleVoice::Impl {
  ModulePtr module;
  std::uint32_t orderCount = 0;
  std::uint64_t duration = 0;  // microseconds
  std::string title;
  std::string artist;
  std::uint64_t position = 0;
  bool atEnd = false;  // sought to the end
};

ModuleVoice::ModuleVoice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ModuleVoice::~ModuleVoice() = default;

std::unique_ptr<ModuleVoice> ModuleVoice::open(const std::string& path, OpenError* error,
                                               const WaitFunction& whileReading) {
  const std::shared_ptr<detail::SourceFile> file = detail::SourceFile::open(path, error);
  if (!file) return nullptr;
  // The size when the file was opened is all that is ever read of it.
  if (file->size() > MaxFileBytes) {
    if (error) *error = OpenError{OpenFailure::TooLarge, 0};
    return nullptr;
  }
  std::vector<char> bytes;
  const bool read = whileReading ? ReadWholeFileWhileWaiting(*file, bytes, whileReading) : ReadWholeFile(*file, bytes);
  if (!read || bytes.empty()) {
    detail::ReportContent(*file, error);
    return nullptr;
  }

  // libopenmpt keeps its own copy of the file, so the bytes may go once the
  // module exists.
  ModulePtr module(openmpt_module_create_from_memory2(bytes.data(), bytes.size(), dropLogMessage, nullptr, dropError,
                                                      nullptr, nullptr, nullptr, nullptr));
  if (!module) {
    detail::ReportContent(*file, error);
    return nullptr;
  }

  // Play once: every subsong in turn, no repeat, and at the end stop rather
  // than fade out or start over, so rendering returns fewer frames than asked.
  // No dither: libopenmpt's default dither draws on a randomly seeded
  // generator, so the same module would never render the same twice.
  if (!openmpt_module_set_repeat_count(module.get(), 0) || !openmpt_module_select_subsong(module.get(), -1) ||
      !openmpt_module_ctl_set_text(module.get(), "play.at_end", "stop") ||
      !openmpt_module_ctl_set_integer(module.get(), "dither", 0)) {
    detail::ReportContent(*file, error);
    return nullptr;
  }

  auto impl = std::make_unique<Impl>();
  const std::int32_t orders = openmpt_module_get_num_orders(module.get());
  impl->orderCount = orders > 0 ? std::uint32_t(orders) : 0;
  impl->title = metadata(module.get(), "title");
  impl->artist = metadata(module.get(), "artist");
  const double seconds = openmpt_module_get_duration_seconds(module.get());
  if (seconds > 0 && seconds < 1e9) impl->duration = std::uint64_t(std::llround(seconds * 1e6));
  impl->module = std::move(module);
  return std::unique_ptr<ModuleVoice>(new ModuleVoice(std::move(impl)));
}

std::uint32_t ModuleVoice::orderCount() const { return impl_->orderCount; }

std::uint64_t ModuleVoice::durationMicroseconds() const { return impl_->duration; }

const std::string& ModuleVoice::title() const { return impl_->title; }

const std::string& ModuleVoice::artist() const { return impl_->artist; }

std::size_t ModuleVoice::render(std::int16_t* out, std::size_t frames) {
  openmpt_module* module = impl_->module.get();
  // The block about to be rendered starts where the song stands now: that is
  // the position of what this block plays.
  const std::uint32_t order = std::uint32_t(openmpt_module_get_current_order(module)) & 0xFFFFu;
  const std::uint32_t row = std::uint32_t(openmpt_module_get_current_row(module)) & 0xFFFFu;
  impl_->position = order | (row << 16);
  if (frames == 0 || impl_->atEnd) return 0;
  return openmpt_module_read_interleaved_stereo(module, OutputRate, frames, out);
}

std::uint64_t ModuleVoice::position() const { return impl_->position; }

std::optional<std::uint64_t> ModuleVoice::seek(const SeekTarget& target) {
  openmpt_module* module = impl_->module.get();
  double seconds = 0;
  if (target.kind == SeekTarget::Kind::Order) {
    if (target.value >= impl_->orderCount) return std::nullopt;
    seconds = openmpt_module_set_position_order_row(module, std::int32_t(target.value), 0);
  } else {
    const double wanted = double(target.value) / OutputRate;
    const double duration = double(impl_->duration) / 1e6;
    // At or past the end the song is over: render() delivers nothing more.
    impl_->atEnd = wanted >= duration;
    if (impl_->atEnd) {
      impl_->position = 0;
      return std::uint64_t(std::llround(duration * OutputRate));
    }
    seconds = openmpt_module_set_position_seconds(module, wanted);
  }
  if (!(seconds >= 0) || seconds > 1e9) return std::nullopt;
  impl_->atEnd = false;
  const std::uint32_t order = std::uint32_t(openmpt_module_get_current_order(module)) & 0xFFFFu;
  const std::uint32_t row = std::uint32_t(openmpt_module_get_current_row(module)) & 0xFFFFu;
  impl_->position = order | (row << 16);
  return std::uint64_t(std::llround(seconds * OutputRate));
}

}  // namespace sndlib
