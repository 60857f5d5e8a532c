// Folders added through the window's thread: rows of folders given one
// after another come in that order, and a cancel drops what was found but
// not handed on yet. Qt's event loop without a display.
#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/MpegFixtures.h"
#include "FolderAdder.h"

using playlist::FolderAdder;
using playlist::PlayListItem;

namespace {

// `count` empty songs "NAME 1.mp3"... in `folder`, in two subfolders, and
// their full names in the order a walk gives them.
std::vector<std::string> MakeSongs(const fixtures::TempDir& dir, const std::string& folder, int count) {
  std::vector<std::string> names;
  for (const char* sub : {"CD 1", "CD 2"}) {
    std::filesystem::create_directories(dir.path() / folder / sub);
    for (int n = 1; n <= count / 2; ++n) {
      names.push_back(dir.file(folder + "/" + sub + "/song " + std::to_string(n) + ".mp3"));
      std::ofstream(names.back());
    }
  }
  return names;
}

}  // namespace

class FolderAdderTest : public QObject {
  Q_OBJECT

 private slots:
  void foldersComeInTheOrderGiven() {
    fixtures::TempDir dir;
    std::vector<std::string> expected = MakeSongs(dir, "B", 300);
    const std::vector<std::string> second = MakeSongs(dir, "A", 300);
    expected.insert(expected.end(), second.begin(), second.end());

    FolderAdder adder;
    std::vector<std::string> got;
    bool rowsAfterFinished = false;
    int finished = 0;
    connect(&adder, &FolderAdder::rowsFound, [&](std::vector<PlayListItem>& rows) {
      rowsAfterFinished = rowsAfterFinished || finished > 0;
      for (const PlayListItem& row : rows) got.push_back(playlist::FullPath(row));
    });
    connect(&adder, &FolderAdder::finished, [&] { ++finished; });
    QSignalSpy finishedSpy(&adder, &FolderAdder::finished);
    // "B" first: the order given, not the names' order.
    adder.Add(dir.file("B"));
    adder.Add(dir.file("A"));
    QVERIFY(adder.Busy());
    QVERIFY(finishedSpy.wait(60000));
    QVERIFY(!adder.Busy());
    QCOMPARE(got, expected);
    QCOMPARE(finished, 1);
    QVERIFY(!rowsAfterFinished);
  }

  void cancelDropsWhatWasFound() {
    fixtures::TempDir dir;
    MakeSongs(dir, "Many", 3000);
    const std::vector<std::string> few = MakeSongs(dir, "Few", 4);

    FolderAdder adder;
    std::size_t rows = 0;
    int finished = 0;
    connect(&adder, &FolderAdder::rowsFound, [&](std::vector<PlayListItem>& batch) { rows += batch.size(); });
    connect(&adder, &FolderAdder::finished, [&] { ++finished; });
    adder.Add(dir.file("Many"));
    adder.Add(dir.file("Few"));
    QVERIFY(QTest::qWaitFor([&] { return rows > 0; }, 60000));
    // The walk goes on meanwhile and posts its batches (and likely its
    // end); none of them may arrive once cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t before = rows;
    adder.Cancel();
    QVERIFY(!adder.Busy());
    QTest::qWait(200);
    QCOMPARE(rows, before);
    QCOMPARE(finished, 0);

    // The adder takes folders again afterwards.
    QSignalSpy finishedSpy(&adder, &FolderAdder::finished);
    adder.Add(dir.file("Few"));
    QVERIFY(finishedSpy.wait(60000));
    QCOMPARE(rows, before + few.size());
    QCOMPARE(finished, 1);
  }
};

QTEST_GUILESS_MAIN(FolderAdderTest)
#include "folder_adder_test.moc"
