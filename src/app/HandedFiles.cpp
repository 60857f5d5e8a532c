#include "HandedFiles.h"

#include <QAbstractItemModel>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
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
  walkWait_.setInterval(kLookMs);
  connect(&walkWait_, &QTimer::timeout, this, &HandedFiles::WalkDone);
  connect(&window_.List().Model(), &QAbstractItemModel::rowsInserted, this, &HandedFiles::PlayFirstInserted);
}

void HandedFiles::Take(const Handover& request) {
  if (window_.IsClosed()) return;
  if (request.kind != Handover::Kind::Enqueue) window_.BringToFront();
  waiting_.push_back(request);
  TakeWaiting();
}

void HandedFiles::TakeWaiting() {
  if (window_.IsClosed()) {
    waiting_.clear();
    startWait_.stop();
    return;
  }
  // The names of the command line go in first. Names to add only queue
  // behind a folder's walk by themselves; the first row of names to play is
  // known by its place once nothing is walked.
  while (!waiting_.empty()) {
    const bool plays = waiting_.front().kind == Handover::Kind::Play;
    if (!window_.IsStarted() || (plays && (window_.Commands().Adding() || playFirst_))) {
      startWait_.start();
      return;
    }
    const Handover request = std::move(waiting_.front());
    waiting_.pop_front();
    Apply(request);
  }
  startWait_.stop();
}

void HandedFiles::Apply(const Handover& request) {
  std::vector<std::string> files;
  for (const std::string& name : request.names) {
    if (std::optional<std::string> file = LocalFile(name))
      files.push_back(std::move(*file));
    else
      std::fprintf(stderr, "%s: a later start handed '%s', which is no file of this machine's\n", ProgramName,
                   name.c_str());
  }
  if (files.empty()) return;
  const int before = window_.List().Count();
  firstNew_ = window_.List().List().NextId();
  window_.Actions().Guarded([&] { window_.Commands().AddEachFile(files); });
  if (request.kind != Handover::Kind::Play) return;
  if (window_.List().Count() > before) {
    controls_.GoTo(window_.List().IdAt(before));
  } else if (window_.Commands().Adding()) {
    // A folder first: its rows come later.
    playFirst_ = true;
    walkWait_.start();
  }
}

void HandedFiles::PlayFirstInserted(const QModelIndex&, int first) {
  if (!playFirst_ || window_.IsClosed()) return;
  // Taken as it comes in: a sort or a move after it changes no id. A row
  // the filter shows again is not a new one.
  const playlist::RowId id = window_.List().IdAt(first);
  if (id < firstNew_) return;
  playFirst_ = false;
  walkWait_.stop();
  QMetaObject::invokeMethod(this, [this, id] { controls_.GoTo(id); }, Qt::QueuedConnection);
}

void HandedFiles::WalkDone() {
  if (window_.Commands().Adding() && !window_.IsClosed()) return;
  playFirst_ = false;
  walkWait_.stop();
}

}  // namespace app
