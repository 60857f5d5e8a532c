// A tracker module (every format libopenmpt opens) as a voice. The file is
// read into memory when it opens, so it may be deleted right after. The song
// plays once, from its start through all its subsongs in turn, and ends by
// itself (no repeat, no fade).
//
// Position: the order in the low 16 bits and the row in the high 16 bits, as
// they were at the start of the block last rendered (the layer reports that
// of the block being heard).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OpenError.h"
#include "Voice.h"

namespace sndlib {

class ModuleVoice : public Voice {
 public:
  // The largest module file opened. The formats libopenmpt reads stay far
  // below 1 GiB, and real modules, even IT and XM files full of long
  // samples, are tens of MB. The whole file is read into memory, and
  // libopenmpt then keeps a copy of its own, so a larger file (a sparse file
  // of some GB, a disk image under a module's name) is refused unread.
  static constexpr std::int64_t MaxFileBytes = std::int64_t(512) << 20;

  // Called again and again on the opening thread while the file is read on
  // a thread of its own, so that the caller goes on with its own work (a
  // window answers) however long a disk or a network share takes.
  using WaitFunction = std::function<void()>;

  // nullptr when the file is missing, no plain file, unreadable, larger than
  // MaxFileBytes or no module; `error`, when given, then tells which. With
  // `whileReading`, the file is read on a thread of its own meanwhile.
  static std::unique_ptr<ModuleVoice> open(const std::string& path, OpenError* error = nullptr,
                                           const WaitFunction& whileReading = nullptr);
  ~ModuleVoice() override;

  std::uint32_t orderCount() const;
  // How long the song plays (all subsongs, once), as libopenmpt estimates it
  // when the module opens.
  std::uint64_t durationMicroseconds() const;
  // The module's title; empty when it has none.
  const std::string& title() const;
  // Who made it, as the module names them (few formats have room for it);
  // empty when it does not.
  const std::string& artist() const;

  std::size_t render(std::int16_t* out, std::size_t frames) override;
  std::uint64_t position() const override;
  // To a time (a frame of the output) or the start of an order, through
  // libopenmpt's own seeking; the frame landed on is the time it reports
  // there. At or past the song's end (its estimated duration) the song is
  // over.
  std::optional<std::uint64_t> seek(const SeekTarget& target) override;

 private:
  struct Impl;
  explicit ModuleVoice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sndlib
