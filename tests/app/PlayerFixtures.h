// The player driven through its window with the test as its sound device:
// songs made in a temporary folder with the samples a device must get, and
// one run of the window whose output the test renders block by block.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/AudioFixtures.h"
#include "../support/ManualOutput.h"
#include "../support/ModuleFixtures.h"
#include "../support/ModuleRendering.h"
#include "../support/MpegFixtures.h"
#include "../support/TagFixtures.h"
#include "ActionList.h"
#include "FormStorage.h"
#include "GuiFixtures.h"
#include "MainForm.h"
#include "PlayerControl.h"
#include "PlaybackController.h"
#include "PlayListView.h"

namespace fixtures {

using app::ActionId;
using app::TMainForm;
using Samples = std::vector<std::int16_t>;

constexpr auto Safety = std::chrono::seconds(20);

Samples Slice(const Samples& samples, std::size_t fromFrame, std::size_t toFrame) {
  return Samples(samples.begin() + std::ptrdiff_t(fromFrame * 2), samples.begin() + std::ptrdiff_t(toFrame * 2));
}

Samples Join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Songs made in a temporary folder, with their own samples as the device
// must get them.
class Songs {
 public:
  std::string Path(const std::string& name) const { return QFile::encodeName(dir_.filePath(QString::fromStdString(name))).toStdString(); }

  // A 44100 Hz 16-bit stereo WAV whose every sample differs from its
  // neighbours and from those of other seeds.
  Samples Wav(const std::string& name, int frames, int seed) {
    Samples samples;
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < 2; ++c) samples.push_back(std::int16_t((f * 37 + c * 1001 + seed * 7919) % 65536 - 32768));
    fixtures::writeWav16(Path(name), 44100, 2, samples);
    return samples;
  }
  Samples Module(const std::string& name, const std::string& title) {
    const fixtures::Bytes bytes = fixtures::tinyMod(title);
    fixtures::writeModule(Path(name), bytes);
    return fixtures::LibopenmptRendering(bytes);
  }
  // An MP3 of `frames` frames (lame's delay and padding are cut when it
  // plays); false when lame is not there.
  bool Mp3(const std::string& name, int frames) {
    if (!fixtures::lameAvailable()) return false;
    fixtures::writeToneWav(Path(name + ".wav"), 44100, 2, SF_FORMAT_PCM_16, std::size_t(frames));
    fixtures::encodeMp3(Path(name + ".wav"), 44100, Path(name), "-b 128");
    return true;
  }
  // The same behind an ID3v2.4 tag: a UTF-8 title, two artists, an album and
  // the track number 2 of 9.
  bool Id3v2Mp3(const std::string& name, int frames, const std::string& title) {
    if (!Mp3(name, frames)) return false;
    using namespace fixtures::tags;
    const Bytes tag = Tag(4, fixtures::concat({Frame(4, "TIT2", Text(Utf8, title)),
                                               Frame(4, "TPE1", TextBody(Utf8, {BytesOf("Ann"), BytesOf("B\u00e9a")})),
                                               Frame(4, "TALB", Text(Utf8, "Tones")),
                                               Frame(4, "TRCK", Text(Utf8, "2/9"))}));
    fixtures::writeBytes(Path(name), fixtures::concat({tag, fixtures::fileBytes(Path(name))}));
    return true;
  }
  // The same with an ID3v1 tag whose title is `latin1Title` (Latin-1 bytes).
  bool TaggedMp3(const std::string& name, int frames, const std::string& latin1Title) {
    if (!Mp3(name, frames)) return false;
    fixtures::Id3v1 tag;
    tag.title = latin1Title;
    fixtures::writeBytes(Path(name), fixtures::concat({fixtures::fileBytes(Path(name)), tag.bytes()}));
    return true;
  }

 private:
  QTemporaryDir dir_;
};

// One run of the player with the test as its sound device.
struct Player {
  fixtures::ScriptedDialogs dialogs;
  fixtures::ManualOutput* output = nullptr;
  std::unique_ptr<TMainForm> form;
  Samples heard;  // every frame with sound the device was given

  // Keep: the session of the window before comes back.
  enum class Session { Forget, Keep };
  explicit Player(const std::vector<std::string>& rows, Session session = Session::Forget) {
    if (session == Session::Forget) fixtures::ForgetSession();
    app::FormStorage(QStringLiteral("Warn")).WriteBool(QStringLiteral("ShowWarn_Checked"), false);
    // Each run plays in order: a play mode is kept from the run before.
    const app::FormStorage options(QStringLiteral("Options"));
    options.WriteString(QStringLiteral("Repeat"), QStringLiteral("None"));
    options.WriteBool(QStringLiteral("Shuffle"), false);
    form = std::make_unique<TMainForm>(dialogs, std::vector<std::string>{}, [this] {
      auto manual = std::make_unique<fixtures::ManualOutput>();
      output = manual.get();
      return SND_InitOutput(std::move(manual));
    });
    form->show();
    // The sound output opens once the window shows.
    QTRY_VERIFY_WITH_TIMEOUT(form->IsStarted(), 10000);
    form->Commands().AddFiles(rows);
  }
  ~Player() {
    if (!form->IsClosed()) form->close();
  }

  const app::PlayerControl& Control() { return form->Player(); }
  const PlaybackState& State() { return form->Playback(); }
  bool ListPlay() { return Control().Controller().ListPlayRunning(); }
  int Selected() { return form->List().SelectedIndex(); }
  void Select(int row) { form->List().SelectRow(row); }
  bool Run(ActionId id) {
    const bool ran = form->Actions().Execute(id);
    QCoreApplication::processEvents();  // list play's step after a command
    return ran;
  }
  bool Enabled(ActionId id) { return form->Actions().Action(id)->isEnabled(); }
  QString Label() { return form->findChild<QLabel*>(QStringLiteral("SongNameLabel"))->text(); }
  QProgressBar& Bar(const char* name) { return *form->findChild<QProgressBar*>(QString::fromLatin1(name)); }
  std::pair<int, int> Progress(const char* name) { return {Bar(name).value(), Bar(name).maximum()}; }

  // Dispatches events until the player has taken the end of the song it
  // plays, when the layer has ended it: a device asks for the next block
  // only a block's time later, by when the player has long heard of the end.
  // (Rendered as fast as the test can, the songs queued one after the other
  // would otherwise all be heard before the player learns of the first end.)
  void KeepUp() {
    const auto end = std::chrono::steady_clock::now() + Safety;
    for (;;) {
      QCoreApplication::processEvents();
      const SND_HANDLE playing = Control().Controller().PlayingChannel();
      if (playing == 0 || SND_ChannelIsActive(playing) != 0 || std::chrono::steady_clock::now() > end) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Renders blocks, dispatching events between them, until `done` holds.
  template <typename Done>
  bool HearUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + Safety;
    for (;;) {
      KeepUp();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      if (output->render(1024, &heard) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Renders exactly `frames` more frames with sound.
  bool Hear(std::size_t frames) {
    const std::size_t target = heard.size() / 2 + frames;
    const auto end = std::chrono::steady_clock::now() + Safety;
    while (heard.size() / 2 < target) {
      if (std::chrono::steady_clock::now() > end) return false;
      KeepUp();
      if (output->render(std::min<std::size_t>(1024, target - heard.size() / 2), &heard) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    KeepUp();
    return true;
  }
  // Until nothing plays and the player has taken the last end.
  bool HearListPlayToTheEnd() {
    return HearUntil([this] {
      return !ListPlay() && !AnyChannelActive(State()) &&
             Control().CurrentStatus() == app::PlayerControl::Status::Stopped;
    });
  }
};

}  // namespace fixtures
