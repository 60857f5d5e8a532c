#include "HandedFiles.h"

#include <QAbstractItemModel>

#include <cstdio>
#include <string>
#include <vector>

#include "LocalFile.h"
#include "MainForm.h"
#include "MediaControls.h"

namespace app {

namespace {

// How often the window's start and a folder's walk are looked at: a look
// costs nothing.
constexpr int kLookMs = 50;

}  // namespace

HandedFiles::HandedFiles(TMainForm& window, MediaControls& controls, QObject* parent)
    : QObject(parent), window_(window), controls_(controls) {
  startWait_.setInterval(kLookMs);
  connect(&startWait_, &QTimer::timeout, this, &HandedFiles::TakeWaiting);
  addWait_.setInterval(kLookMs);
  connect(&addWait_, &QTimer::timeout, this, &HandedFiles::PlayWhenAdded);
  // Rows gone while a folder is walked: the row that was to play may be
  // another song's now.
  const auto forget = [this] {
    playRow_ = -1;
    addWait_.stop();
  };
  QAbstractItemModel* model = &window_.List().Model();
  connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
  connect(model, &QAbstractItemModel::modelReset, this, forget);
}

void HandedFiles::Take(const Handover& request) {
  waiting_.push_back(request);
  TakeWaiting();
}

void HandedFiles::TakeWaiting() {
  if (window_.IsClosed()) {
    waiting_.clear();
    startWait_.stop();
    return;
  }
  // The names of the command line, and a folder still walked, go in first:
  // then the first handed row is known by its place.
  if (!window_.IsStarted() || window_.Commands().Adding()) {
    if (!waiting_.empty()) startWait_.start();
    return;
  }
  startWait_.stop();
  while (!waiting_.empty()) {
    const Handover request = std::move(waiting_.front());
    waiting_.pop_front();
    Apply(request);
  }
}

void HandedFiles::Apply(const Handover& request) {
  std::vector<std::string> files;
  for (const std::string& name : request.names) {
    if (std::optional<std::string> file = LocalFile(name))
      files.push_back(std::move(*file));
    else
      std::fprintf(stderr, "korvalen-player: a later start handed '%s', which is no file of this machine's\n",
                   name.c_str());
  }
  if (request.kind != Handover::Kind::Enqueue) window_.BringToFront();
  if (files.empty()) return;
  const int before = window_.List().Count();
  window_.Actions().Guarded([&] { window_.Commands().AddEachFile(files); });
  if (request.kind != Handover::Kind::Play) return;
  playRow_ = before;
  PlayWhenAdded();
}

void HandedFiles::PlayWhenAdded() {
  if (playRow_ < 0 || window_.IsClosed()) {
    addWait_.stop();
    return;
  }
  if (window_.List().Count() > playRow_) {
    const int row = playRow_;
    playRow_ = -1;
    addWait_.stop();
    controls_.GoTo(window_.List().IdAt(row));
    return;
  }
  if (!window_.Commands().Adding()) {
    playRow_ = -1;
    addWait_.stop();
    return;
  }
  addWait_.start();
}

}  // namespace app
