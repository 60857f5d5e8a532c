// The yardstick of the player's start: a bare Qt window of the player's size
// with a three-column tree, as little as a Qt program with such a list can
// be. bench_desktop starts it the way it starts the player.
#include <QApplication>
#include <QTreeWidget>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setFixedSize(516, 300);
  auto* tree = new QTreeWidget(&window);
  tree->setGeometry(73, 1, 442, 121);
  tree->setHeaderLabels({QStringLiteral("File name"), QStringLiteral("Size"), QStringLiteral("Path")});
  window.show();
  return QApplication::exec();
}
