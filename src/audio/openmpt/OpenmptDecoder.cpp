#include "OpenmptDecoder.h"

#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <vector>

namespace sndlib::detail {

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

class OpenmptDecoder final : public ModuleDecoder {
 public:
  explicit OpenmptDecoder(ModulePtr module) : module_(std::move(module)) {
    const std::int32_t orders = openmpt_module_get_num_orders(module_.get());
    orderCount_ = orders > 0 ? std::uint32_t(orders) : 0;
    title_ = metadata(module_.get(), "title");
    artist_ = metadata(module_.get(), "artist");
    const double seconds = openmpt_module_get_duration_seconds(module_.get());
    if (seconds > 0 && seconds < 1e9) duration_ = std::uint64_t(std::llround(seconds * 1e6));
  }

  std::uint32_t orderCount() const override { return orderCount_; }
  std::uint64_t durationMicroseconds() const override { return duration_; }
  const std::string& title() const override { return title_; }
  const std::string& artist() const override { return artist_; }
  std::uint64_t position() const override { return position_; }

  std::size_t render(std::int16_t* out, std::size_t frames) override {
    openmpt_module* module = module_.get();
    // The block about to be rendered starts where the song stands now: that is
    // the position of what this block plays.
    const std::uint32_t order = std::uint32_t(openmpt_module_get_current_order(module)) & 0xFFFFu;
    const std::uint32_t row = std::uint32_t(openmpt_module_get_current_row(module)) & 0xFFFFu;
    position_ = order | (row << 16);
    if (frames == 0 || atEnd_) return 0;
    return openmpt_module_read_interleaved_stereo(module, OutputRate, frames, out);
  }

  std::optional<std::uint64_t> seek(const SeekTarget& target) override {
    openmpt_module* module = module_.get();
    double seconds = 0;
    if (target.kind == SeekTarget::Kind::Order) {
      if (target.value >= orderCount_) return std::nullopt;
      seconds = openmpt_module_set_position_order_row(module, std::int32_t(target.value), 0);
    } else {
      const double wanted = double(target.value) / OutputRate;
      const double duration = double(duration_) / 1e6;
      // At or past the end the song is over: render() delivers nothing more.
      atEnd_ = wanted >= duration;
      if (atEnd_) {
        position_ = 0;
        return std::uint64_t(std::llround(duration * OutputRate));
      }
      seconds = openmpt_module_set_position_seconds(module, wanted);
    }
    if (!(seconds >= 0) || seconds > 1e9) return std::nullopt;
    atEnd_ = false;
    const std::uint32_t order = std::uint32_t(openmpt_module_get_current_order(module)) & 0xFFFFu;
    const std::uint32_t row = std::uint32_t(openmpt_module_get_current_row(module)) & 0xFFFFu;
    position_ = order | (row << 16);
    return std::uint64_t(std::llround(seconds * OutputRate));
  }

 private:
  ModulePtr module_;
  std::uint32_t orderCount_ = 0;
  std::uint64_t duration_ = 0;  // microseconds
  std::string title_;
  std::string artist_;
  std::uint64_t position_ = 0;
  bool atEnd_ = false;  // sought to the end
};

}  // namespace

bool IsTrackerModule(const std::shared_ptr<SourceFile>& source) {
  SourceFile& file = *source;
  std::vector<unsigned char> header(openmpt_probe_file_header_get_recommended_size());
  const std::ptrdiff_t got = file.readAt(header.data(), header.size(), 0);
  if (got <= 0) return false;
  return openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_MODULES, header.data(),
                                   static_cast<std::size_t>(got), static_cast<std::uint64_t>(file.size()),
                                   openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                   nullptr) == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

std::unique_ptr<ModuleDecoder> OpenOpenmptDecoder(const char* bytes, std::size_t size) {
  // libopenmpt keeps its own copy of the file, so the bytes may go once the
  // module exists.
  ModulePtr module(openmpt_module_create_from_memory2(bytes, size, dropLogMessage, nullptr, dropError,
                                                      nullptr, nullptr, nullptr, nullptr));
  if (!module) return nullptr;

  // Play once: every subsong in turn, no repeat, and at the end stop rather
  // than fade out or start over, so rendering returns fewer frames than asked.
  // No dither: libopenmpt's default dither draws on a randomly seeded
  // generator, so the same module would never render the same twice.
  if (!openmpt_module_set_repeat_count(module.get(), 0) || !openmpt_module_select_subsong(module.get(), -1) ||
      !openmpt_module_ctl_set_text(module.get(), "play.at_end", "stop") ||
      !openmpt_module_ctl_set_integer(module.get(), "dither", 0))
    return nullptr;

  return std::make_unique<OpenmptDecoder>(std::move(module));
}

}  // namespace sndlib::detail
