#include "FactsReader.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "FactsCache.h"
#include "FileStamp.h"
#include "SongFile.h"
#include "ThreadName.h"

namespace songinfo {
namespace {

// The cache is written after this many new entries, and whenever the queue
// runs empty.
constexpr std::size_t FlushEvery = 512;

// Below the window and the audio layer's threads for the processor and the
// disk: a batch thread, ten steps nicer, and the disk's lowest best-effort
// class. Each call is about the calling thread only; a refusal leaves it as
// it was.
void LowerThisThread() {
  const pid_t thread = pid_t(::syscall(SYS_gettid));
  sched_param param{};
  ::sched_setscheduler(0, SCHED_BATCH, &param);
  ::setpriority(PRIO_PROCESS, id_t(thread), std::min(19, ::getpriority(PRIO_PROCESS, id_t(thread)) + 10));
  constexpr int IoprioWhoProcess = 1, IoprioClassBestEffort = 2, IoprioClassShift = 13, LowestLevel = 7;
  ::syscall(SYS_ioprio_set, IoprioWhoProcess, thread, (IoprioClassBestEffort << IoprioClassShift) | LowestLevel);
}

// The cores this process may run on (taskset, a container's share), not all
// the machine has.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadsFor(unsigned asked) {
  const unsigned cores = UsableCores();
  return std::clamp(asked == 0 ? cores : asked, 1u, std::min(cores, FactsReader::MaxThreads));
}

}  // namespace

FactsReader::FactsReader(ResultFunction onResult, Settings settings)
    : onResult_(std::move(onResult)),
      cache_(settings.cache),
      threadCount_(ThreadsFor(settings.threads)),
      read_(settings.read ? std::move(settings.read) : ReadFunction(ReadSongFacts)) {}

FactsReader::~FactsReader() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    visible_.clear();
    background_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  if (cache_) cache_->Flush();
}

void FactsReader::StartLocked() {
  if (!workers_.empty()) return;
  workers_.reserve(threadCount_);
  for (unsigned i = 0; i < threadCount_; ++i) workers_.emplace_back([this] { Work(); });
}

void FactsReader::Request(playlist::RowId id, std::string path, Urgency urgency) {
  std::vector<Row> rows;
  rows.emplace_back(id, std::move(path));
  Request(std::move(rows), urgency);
}

void FactsReader::Request(std::vector<Row> rows, Urgency urgency) {
  unsigned wakes = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    StartLocked();
    for (auto& [id, path] : rows) {
      if (id == 0) continue;
      auto [entry, added] = jobs_.try_emplace(id);
      Job& job = entry->second;
      job.path = std::move(path);
      if (added || (urgency == Urgency::Visible && job.urgency == Urgency::Background)) {
        job.ticket = ++nextTicket_;
        job.urgency = urgency;
        (urgency == Urgency::Visible ? visible_ : background_).emplace_back(id, job.ticket);
      }
    }
    // Sleeping workers are woken only as many as are not on their way yet,
    // and no more than there are rows: a list of 100,000 rows asked for one
    // by one, each with a wake-up, would keep the window's thread in the
    // scheduler. A worker awake takes rows until the queues are empty.
    wakes = std::min<std::size_t>(idle_ - std::min(idle_, wakesOwed_), rows.size());
    wakesOwed_ += wakes;
  }
  for (unsigned i = 0; i < wakes; ++i) wake_.notify_one();
}

void FactsReader::Forget(playlist::RowId id) {
  std::lock_guard lock(mutex_);
  jobs_.erase(id);
  DropStaleLocked();
}

void FactsReader::ForgetAll() {
  std::lock_guard lock(mutex_);
  jobs_.clear();
  visible_.clear();
  background_.clear();
}

std::size_t FactsReader::Queued() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

// The queues keep no more than about twice the entries of the rows that wait.
void FactsReader::DropStaleLocked() {
  if (visible_.size() + background_.size() <= 2 * jobs_.size() + 64) return;
  const auto stale = [this](const QueueEntry& entry) {
    const auto job = jobs_.find(entry.first);
    return job == jobs_.end() || job->second.ticket != entry.second;
  };
  std::erase_if(visible_, stale);
  std::erase_if(background_, stale);
}

bool FactsReader::TakeLocked(playlist::RowId& id, std::string& path) {
  for (std::deque<QueueEntry>* queue : {&visible_, &background_}) {
    while (!queue->empty()) {
      const QueueEntry entry = queue->front();
      queue->pop_front();
      const auto job = jobs_.find(entry.first);
      if (job == jobs_.end() || job->second.ticket != entry.second) continue;
      id = entry.first;
      path = std::move(job->second.path);
      jobs_.erase(job);
      return true;
    }
  }
  return false;
}

void FactsReader::Work() {
  sndlib::NameThisThread("song-facts");
  LowerThisThread();
  for (;;) {
    playlist::RowId id = 0;
    std::string path;
    {
      std::unique_lock lock(mutex_);
      while (!stopping_ && !TakeLocked(id, path)) {
        ++idle_;
        wake_.wait(lock);
        --idle_;
        if (wakesOwed_ > 0) --wakesOwed_;
      }
      if (stopping_) return;
    }
    Answer answer;
    bool stored = false;
    if (const std::optional<FileStamp> stamp = StampOf(path)) {
      std::optional<Answer> cached = cache_ ? cache_->Find(path, *stamp) : std::nullopt;
      if (cached) {
        answer = std::move(*cached);
      } else {
        answer = read_(path);
        if (cache_) {
          cache_->Store(path, *stamp, answer);
          stored = true;
        }
      }
    }
    bool flush = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (stored) ++unflushed_;
      flush = unflushed_ > 0 && (unflushed_ >= FlushEvery || jobs_.empty());
      if (flush) unflushed_ = 0;
    }
    onResult_(id, path, answer);
    if (flush) cache_->Flush();
  }
}

}  // namespace songinfo
