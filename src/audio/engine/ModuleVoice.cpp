#include "ModuleVoice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ModuleDecoder.h"
#include "ModuleLoader.h"
#include "SourceFile.h"
#include "ThreadName.h"

namespace sndlib {

namespace {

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
  std::unique_ptr<detail::ModuleDecoder> decoder;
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
  const char* unloaded = nullptr;
  const detail::ModuleTable* library = detail::LoadAudioModule(detail::AudioModule::Openmpt, &unloaded);
  if (!library) {
    if (error) *error = OpenError{OpenFailure::NoDecoder, 0, unloaded};
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->decoder = library->openModule(bytes.data(), bytes.size());
  if (!impl->decoder) {
    detail::ReportContent(*file, error);
    return nullptr;
  }
  return std::unique_ptr<ModuleVoice>(new ModuleVoice(std::move(impl)));
}

std::uint32_t ModuleVoice::orderCount() const { return impl_->decoder->orderCount(); }

std::uint64_t ModuleVoice::durationMicroseconds() const { return impl_->decoder->durationMicroseconds(); }

const std::string& ModuleVoice::title() const { return impl_->decoder->title(); }

const std::string& ModuleVoice::artist() const { return impl_->decoder->artist(); }

std::size_t ModuleVoice::render(std::int16_t* out, std::size_t frames) { return impl_->decoder->render(out, frames); }

std::uint64_t ModuleVoice::position() const { return impl_->decoder->position(); }

std::optional<std::uint64_t> ModuleVoice::seek(const SeekTarget& target) { return impl_->decoder->seek(target); }

}  // namespace sndlib
