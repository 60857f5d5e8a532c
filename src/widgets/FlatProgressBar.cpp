#include "FlatProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace app {

namespace {

// A frame of one pixel around `r` with its corners left out, as the style's
// rounded corners look at this size. Filled rectangles, not lines: the
// raster engine draws a line pixel by pixel, and hands a long one to its
// thread pool.
void DrawFrame(QPainter& painter, const QRect& r, const QColor& colour) {
  painter.fillRect(QRect(r.left() + 1, r.top(), r.width() - 2, 1), colour);
  painter.fillRect(QRect(r.left() + 1, r.bottom(), r.width() - 2, 1), colour);
  painter.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), colour);
  painter.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), colour);
}

}  // namespace

void FlatProgressBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect groove = rect();
  const QColor outline = palette().window().color().darker(140);
  painter.fillRect(groove.adjusted(1, 1, -1, -1), palette().base());
  DrawFrame(painter, groove, outline);
  painter.fillRect(QRect(groove.left() + 1, groove.top() + 1, groove.width() - 2, 1), QColor(0, 0, 0, 18));

  const qint64 steps = std::max<qint64>(1, qint64(maximum()) - minimum());
  const qint64 done = std::clamp<qint64>(qint64(value()) - minimum(), 0, steps);
  const int width = int(done * groove.width() / steps);
  const QRect fill(groove.left(), groove.top(), width, groove.height());
  if (width >= 2) {
    const QColor highlight = palette().highlight().color();
    QLinearGradient gradient(fill.topLeft(), fill.bottomLeft());
    gradient.setColorAt(0, highlight.lighter(120));
    gradient.setColorAt(1, highlight);
    painter.fillRect(fill.adjusted(1, 1, -1, -1), gradient);
    DrawFrame(painter, fill, highlight.darker(140));
    if (width > 4) DrawFrame(painter, fill.adjusted(1, 1, -1, -1), QColor(255, 255, 255, 50));
  }

  // The text in the middle: dark on the white groove, white on the fill,
  // so that it reads wherever the fill ends.
  if (!isTextVisible()) return;
  const QString caption = text();
  if (caption.isEmpty()) return;
  QFont small = font();
  small.setPixelSize(std::max(8, groove.height() - 3));
  painter.setFont(small);
  const QRect room = groove.adjusted(2, 0, -2, 0);
  painter.setClipRect(QRect(fill.right() + 1, groove.top(), groove.width(), groove.height()));
  painter.setPen(QColor(40, 40, 40));
  painter.drawText(room, Qt::AlignCenter, caption);
  if (width < 2) return;
  painter.setClipRect(fill);
  painter.setPen(Qt::white);
  painter.drawText(room, Qt::AlignCenter, caption);
}

}  // namespace app
