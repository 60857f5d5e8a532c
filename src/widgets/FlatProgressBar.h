// The main window's song, list and level bars: a QProgressBar in every way
// but its painting, which draws the same look as the window's style (a
// white groove in a grey frame, a blue fill with a lighter top) from flat
// rectangles on whole pixels, and its text (when shown) in the middle, dark
// on the groove and white on the fill. The style's own painting draws lines, which
// Qt's raster engine hands to its thread pool in pieces for a bar this wide:
// the pool's threads would wake at every tick of the play timer.
#pragma once

#include <QProgressBar>

namespace app {

class FlatProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  using QProgressBar::QProgressBar;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
