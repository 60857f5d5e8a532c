// Whole folders walked for their songs: which files come, in which order,
// with which rows; links that loop and links to folders seen already;
// folders that cannot be read; and a stop in the middle of a large folder.
#include <gtest/gtest.h>
#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FolderScan.h"
#include "ListBuilder.h"
#include "ListFixtures.h"
#include "../support/WithinDeadline.h"

namespace {

using namespace playlist;
namespace fs = std::filesystem;

// What a scan delivered, collected from its thread.
struct Delivery {
  std::mutex mutex;
  std::vector<PlayListItem> rows;
  std::vector<std::size_t> batchSizes;
  bool onOtherThread = true;
  int doneCalls = 0;
  bool batchAfterDone = false;
};

// Runs a scan of `folder` to its end (or stops it after a minute).
void ScanAll(const std::string& folder, Delivery& delivery) {
  std::promise<void> finished;
  const auto caller = std::this_thread::get_id();
  FolderScan scan(
      folder,
      [&](std::vector<PlayListItem>&& rows) {
        std::lock_guard lock(delivery.mutex);
        delivery.batchSizes.push_back(rows.size());
        delivery.onOtherThread = delivery.onOtherThread && std::this_thread::get_id() != caller;
        delivery.batchAfterDone = delivery.batchAfterDone || delivery.doneCalls > 0;
        for (auto& row : rows) delivery.rows.push_back(std::move(row));
      },
      [&] {
        {
          std::lock_guard lock(delivery.mutex);
          ++delivery.doneCalls;
        }
        finished.set_value();
      });
  // Not a measure of speed: a walk that never reports its end fails here
  // rather than holding the whole run.
  if (finished.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    ADD_FAILURE() << "the scan of " << folder << " never reported its end";
}

void Write(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

std::vector<std::string> PathsOf(const std::vector<PlayListItem>& rows) {
  std::vector<std::string> paths;
  for (const PlayListItem& row : rows) paths.push_back(FullPath(row));
  return paths;
}

// A music folder as people keep one: numbered names, capitals in the
// extensions, pictures, texts and cue sheets beside the songs, a folder
// whose name looks like a song, links to files, to folders and back up.
class MusicTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path m = music_;
    std::size_t bytes = 0;
    // Files whose sizes differ, so that a row with another file's size shows.
    auto song = [&](const fs::path& relative) { Write(m / relative, ++bytes % 97); };
    for (const char* name : {"1 a.mp3", "2 b.mp3", "10 c.mp3", "Loud.MP3", "album.cue", "cover.jpg", "notes.txt",
                             "info.nfo", "README", "list.m3u", "Disc 2/Track1.ogg", "Disc 2/track9.flac",
                             "Disc 2/track10.FLAC", "Disc 2/back.jpg", "Disc 10/01 intro.wav", "Disc 10/song.xm",
                             "Disc 10/tune.MOD", "Extras.mp3/inner.wav", "Zed/z1.mp3", "Zed/deep/x.wma",
                             "Zed/deep/deeper/bottom.opus"})
      song(name);
    // Mixed formats with numbers that a byte order would put out of turn
    // (track1, track10, track100, track101...).
    const char* extensions[] = {"mp3", "flac", "ogg", "mod", "xm", "wav"};
    for (int n = 1; n <= 200; ++n) {
      const std::string stem = "bulk/track" + std::to_string(n);
      song(stem + "." + extensions[n % 6]);
      if (n % 10 == 0) {
        song(stem + ".jpg");
        song(stem + ".txt");
      }
      if (n % 25 == 0) song(stem);
    }
    fs::create_symlink("1 a.mp3", m / "alias.mp3");
    fs::create_symlink("nowhere.mp3", m / "gone.mp3");
    fs::create_symlink("1 a.mp3", m / "picture.jpg");  // a song under a picture's name: the name decides
    fs::create_symlink(".", m / "loop");
    fs::create_symlink("..", m / "Disc 2" / "up");
    fs::create_symlink("Disc 2", m / "sibling");  // comes after "Disc 2": passed over
    fs::create_symlink("Zed", m / "A link");      // comes before "Zed": walked there
  }

  // The songs in the order the walk must give them.
  std::vector<std::string> Expected() const {
    std::vector<std::string> names = {"1 a.mp3", "2 b.mp3", "10 c.mp3", "A link/deep/deeper/bottom.opus",
                                      "A link/deep/x.wma", "A link/z1.mp3", "alias.mp3"};
    const char* extensions[] = {"mp3", "flac", "ogg", "mod", "xm", "wav"};
    for (int n = 1; n <= 200; ++n) names.push_back("bulk/track" + std::to_string(n) + "." + extensions[n % 6]);
    for (const char* name : {"Disc 2/Track1.ogg", "Disc 2/track9.flac", "Disc 2/track10.FLAC",
                             "Disc 10/01 intro.wav", "Disc 10/song.xm", "Disc 10/tune.MOD", "Extras.mp3/inner.wav",
                             "Loud.MP3"})
      names.push_back(name);
    for (std::string& name : names) name = music_ + "/" + name;
    return names;
  }

  fixtures::TempDir dir_;
  std::string music_ = (dir_.path() / "Music").string();
};

TEST_F(MusicTree, GivesThePlayableFilesInNameOrderWithTheirRows) {
  Delivery delivery;
  ScanAll(music_, delivery);
  EXPECT_EQ(PathsOf(delivery.rows), Expected());
  // Each row is the one the list makes for that name (the size through the
  // link for the links).
  for (const PlayListItem& row : delivery.rows) EXPECT_EQ(row, RowFor(FullPath(row)));
  EXPECT_EQ(delivery.doneCalls, 1);
  EXPECT_FALSE(delivery.batchAfterDone);
  EXPECT_TRUE(delivery.onOtherThread);
}

TEST_F(MusicTree, BatchesStartSmallAndAreFew) {
  Delivery delivery;
  ScanAll(music_, delivery);
  ASSERT_FALSE(delivery.batchSizes.empty());
  EXPECT_LE(delivery.batchSizes.front(), FolderScan::FirstBatchRows);
  for (const std::size_t size : delivery.batchSizes) {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, FolderScan::MaxBatchRows);
  }
  // Not a call per row: the batches grow.
  EXPECT_LT(delivery.batchSizes.size(), delivery.rows.size() / 16);
}

TEST_F(MusicTree, NamesOfTheFolderGiven) {
  // Each row: the name given, and the folder the rows then carry (empty:
  // no rows at all).
  struct Row {
    std::string given;
    std::string folder;
  };
  const std::string file = music_ + "/1 a.mp3";
  const Row rows[] = {
      {music_ + "/", music_},
      {music_ + "///", music_},
      {music_ + "/Disc 2/up/Disc 10", music_ + "/Disc 2/up/Disc 10"},  // through a link, as given
      {file, ""},                                                      // a song, not a folder
      {music_ + "/missing", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    Delivery delivery;
    ScanAll(row.given, delivery);
    EXPECT_EQ(delivery.doneCalls, 1);
    if (row.folder.empty()) {
      EXPECT_TRUE(delivery.rows.empty());
    } else {
      ASSERT_FALSE(delivery.rows.empty());
      EXPECT_EQ(delivery.rows.front().Folder, row.folder);
      for (const PlayListItem& item : delivery.rows) EXPECT_EQ(item, RowFor(FullPath(item)));
    }
  }
}

// Root reads every folder whatever its mode: as root the walk runs in a
// child as uid 65534, over a tree of that user's.
TEST(FolderScanAccess, FolderThatCannotBeReadIsPassedOver) {
  fixtures::TempDir dir;
  Write(dir.path() / "Locked" / "a.mp3", 1);
  Write(dir.path() / "Open" / "b.mp3", 2);
  Write(dir.path() / "z.mp3", 3);
  const bool asNobody = ::geteuid() == 0;
  if (asNobody) {
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path()))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
  }
  fs::permissions(dir.path() / "Locked", fs::perms::none);
  const std::optional<std::string> walked = fixtures::OutcomeWithin(std::chrono::seconds(10), [&]() -> std::string {
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      return "not nobody";
    Delivery delivery;
    ScanAll(dir.path().string(), delivery);
    std::string answer = "done " + std::to_string(delivery.doneCalls);
    for (const std::string& path : PathsOf(delivery.rows)) answer += "\n" + path;
    return answer;
  });
  fs::permissions(dir.path() / "Locked", fs::perms::owner_all);
  ASSERT_TRUE(walked.has_value());
  if (*walked == "not nobody") GTEST_SKIP() << "cannot become uid 65534 for the locked folder";
  EXPECT_EQ(*walked, "done 1\n" + dir.file("Open/b.mp3") + "\n" + dir.file("z.mp3"));
}

// A folder of many songs, stopped while it is walked: nothing comes after
// Stop has returned, and the end is never reported.
TEST(FolderScanStop, NothingAfterStop) {
  constexpr int Songs = 5000;
  fixtures::TempDir dir;
  for (int n = 0; n < Songs; ++n) std::ofstream(dir.file("song " + std::to_string(n) + ".mp3"));

  enum class When { AtOnce, AfterFirstBatch };
  for (const When when : {When::AtOnce, When::AfterFirstBatch}) {
    SCOPED_TRACE(when == When::AtOnce ? "at once" : "after the first batch");
    std::atomic<bool> stopCalled = false, stopReturned = false, lateCallback = false, done = false;
    std::atomic<std::size_t> rows = 0;
    std::promise<void> firstBatch;
    std::atomic<int> batches = 0;
    auto scan = std::make_unique<FolderScan>(
        dir.path().string(),
        [&](std::vector<PlayListItem>&& batch) {
          if (stopReturned) lateCallback = true;
          rows += batch.size();
          if (batches++ == 0 && when == When::AfterFirstBatch) {
            firstBatch.set_value();
            // Held until the stop has been asked for, so that the walk is
            // surely in the middle of the folder when it comes.
            while (!stopCalled) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        },
        [&] {
          if (stopReturned) lateCallback = true;
          done = true;
        });
    if (when == When::AfterFirstBatch) firstBatch.get_future().wait();
    stopCalled = true;
    scan->Stop();
    stopReturned = true;
    scan.reset();
    EXPECT_FALSE(lateCallback);
    EXPECT_FALSE(done);
    EXPECT_LT(rows, std::size_t(Songs));
    if (when == When::AfterFirstBatch) {
      EXPECT_EQ(batches, 1);
    }
  }
}

}  // namespace
