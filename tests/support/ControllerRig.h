// The playback controller without a window: a play list of paths with one
// selected row, whose changes reach the controller as the list view's do,
// the commands run through their update rules as the window's actions run
// them, and the audio layer's end-of-song news brought to the test's thread
// when it asks for them (its event loop).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MusicPackage.h"
#include "PlaybackController.h"
#include "Sndlib.h"

namespace fixtures {

class ControllerRig final : private playback::PlayerHost {
 public:
  using Controller = playback::PlaybackController;

  ControllerRig() : controller_(*this) { SND_SetEndCallback(&ControllerRig::Ended, this); }
  ~ControllerRig() override { SND_SetEndCallback(nullptr, nullptr); }
  ControllerRig(const ControllerRig&) = delete;
  ControllerRig& operator=(const ControllerRig&) = delete;

  Controller& controller() { return controller_; }
  // The window's closing steps around the layer's SND_Stop.
  void close() {
    controller_.FormCloseQuery();
    controller_.FormClose();
    SND_Stop();
    controller_.ReleaseSound();
  }
  const PlaybackState& state() const { return controller_.State(); }

  // The list.
  const std::vector<std::string>& rows() const { return rows_; }
  int selected() const { return selected_; }
  // Each row's mark: why list play passed it over; "" for none.
  const std::vector<std::string>& marks() const { return marks_; }
  void setRows(std::vector<std::string> rows) {
    rows_ = std::move(rows);
    keys_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) keys_.push_back(nextKey_++);
    marks_.assign(rows_.size(), std::string());
    selected_ = -1;
    changed();
  }
  void select(int row) { SelectRow(row); }
  // Deletes a row; the selection stays on its row, or goes with it.
  void deleteRow(int row) {
    rows_.erase(rows_.begin() + row);
    keys_.erase(keys_.begin() + row);
    marks_.erase(marks_.begin() + row);
    if (selected_ == row)
      selected_ = -1;
    else if (selected_ > row)
      --selected_;
    changed();
  }
  // Moves a row to `to`; the selection and the mark go with their row.
  void moveRow(int from, int to) {
    const std::string path = rows_[std::size_t(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, path);
    const std::uint64_t key = keys_[std::size_t(from)];
    keys_.erase(keys_.begin() + from);
    keys_.insert(keys_.begin() + to, key);
    const std::string mark = marks_[std::size_t(from)];
    marks_.erase(marks_.begin() + from);
    marks_.insert(marks_.begin() + to, mark);
    if (selected_ == from)
      selected_ = to;
    else if (from < selected_ && to >= selected_)
      --selected_;
    else if (from > selected_ && to <= selected_ && selected_ >= 0)
      ++selected_;
    changed();
  }
  // What the open dialog answers next (nothing: cancelled).
  void answerOpenDialog(std::vector<std::string> files) { chosen_ = std::move(files); }

  // The window's commands: update rule, then the command; an error it
  // raises is kept as the window would show it. True when it ran.
  enum class Command { Play, Pause, Stop, Prev, Next, PlayList, OpenPlay, PlayFromHere };
  bool run(Command command) {
    Controller& c = controller_;
    switch (command) {
      case Command::Play: return guarded(c.A_PlayUpdate(), [&] { c.A_PlayExecute(); });
      case Command::Pause: return guarded(c.A_PauseUpdate(), [&] { c.A_PauseExecute(); });
      case Command::Stop: return guarded(c.A_StopUpdate(), [&] { c.A_StopExecute(); });
      case Command::Prev: return guarded(c.A_prevUpdate(), [&] { c.A_prevExecute(); });
      case Command::Next: return guarded(c.A_nextUpdate(), [&] { c.A_nextExecute(); });
      case Command::PlayList: return guarded(c.A_PlayListUpdate(), [&] { c.A_PlayListExecute(); });
      case Command::OpenPlay: return guarded(true, [&] { c.A_OpenPlayExecute(); });
      case Command::PlayFromHere: return guarded(c.A_PlayFromHereUpdate(), [&] { c.A_PlayFromHereExecute(); });
    }
    return false;
  }
  // A double-click on `row`: selects it and plays the list from there.
  void doubleClick(int row) {
    select(row);
    controller_.ListDblClick();
  }
  // Rows added at the end, as Add does.
  void addRows(const std::vector<std::string>& paths) { AddFiles(paths); }

  // The event loop: tells the controller of the ends the layer has told so
  // far; their number.
  int deliverEnds() {
    std::deque<SND_HANDLE> ends;
    {
      std::lock_guard lock(mutex_);
      ends.swap(ends_);
    }
    for (SND_HANDLE channel : ends) guarded(true, [&] { controller_.SongEnded(channel); });
    return int(ends.size());
  }
  // Waits until the layer has told of `channel`'s end (or `limit` passed).
  bool waitForEnd(SND_HANDLE channel, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return told_.wait_for(lock, limit, [&] { return std::count(endsSeen_.begin(), endsSeen_.end(), channel) > 0; });
  }

  // The errors the window would have shown, in order.
  std::vector<std::string> errors;

 private:
  static void Ended(SND_HANDLE channel, void* self) {
    auto* rig = static_cast<ControllerRig*>(self);
    {
      std::lock_guard lock(rig->mutex_);
      rig->ends_.push_back(channel);
      rig->endsSeen_.push_back(channel);
    }
    rig->told_.notify_all();
  }

  template <typename Work>
  bool guarded(bool enabled, Work work) {
    if (!enabled) return false;
    try {
      work();
    } catch (const std::exception& error) {
      errors.push_back(error.what());
    }
    return true;
  }

  void changed() { guarded(true, [this] { controller_.ListChange(); }); }

  // PlayerHost
  int RowCount() const override { return int(rows_.size()); }
  int SelectedRow() const override { return selected_; }
  std::string RowPath(int row) const override { return rows_.at(std::size_t(row)); }
  std::uint64_t RowKey(int row) const override { return keys_.at(std::size_t(row)); }
  int RowOfKey(std::uint64_t key) const override {
    const auto found = std::find(keys_.begin(), keys_.end(), key);
    return found == keys_.end() ? -1 : int(found - keys_.begin());
  }
  void SelectRow(int row) override {
    const int now = row >= 0 && row < RowCount() ? row : -1;
    if (now == selected_) return;
    selected_ = now;
    changed();
  }
  void ShowSelectedRow() override {}
  bool Execute(playback::PlayerCommand command) override {
    switch (command) {
      case playback::PlayerCommand::Play:
        return guarded(controller_.A_PlayUpdate(), [&] { controller_.A_PlayExecute(); });
      case playback::PlayerCommand::PlayFromHere:
        return guarded(controller_.A_PlayFromHereUpdate(), [&] { controller_.A_PlayFromHereExecute(); });
      case playback::PlayerCommand::ClearList:
        if (rows_.empty()) return false;
        setRows({});
        return true;
    }
    return false;
  }
  std::vector<std::string> ChooseFilesToPlay() override { return std::exchange(chosen_, {}); }
  void AddFiles(const std::vector<std::string>& names) override {
    rows_.insert(rows_.end(), names.begin(), names.end());
    while (keys_.size() < rows_.size()) keys_.push_back(nextKey_++);
    marks_.resize(rows_.size());
    changed();
  }
  void MarkUnplayable(int row, const std::string& reason) override { marks_.at(std::size_t(row)) = reason; }
  void ClearMark(int row) override { marks_.at(std::size_t(row)).clear(); }

  std::vector<std::string> rows_;
  std::vector<std::string> marks_;
  std::vector<std::uint64_t> keys_;  // each row's, as the list keeps them
  std::uint64_t nextKey_ = 1;
  int selected_ = -1;
  std::vector<std::string> chosen_;
  std::mutex mutex_;
  std::condition_variable told_;
  std::deque<SND_HANDLE> ends_;
  std::vector<SND_HANDLE> endsSeen_;
  Controller controller_;
};

}  // namespace fixtures
