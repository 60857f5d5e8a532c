#include "DarkButton.h"

#include <QAction>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>

namespace app {

namespace {

constexpr QColor Face(31, 31, 31);
constexpr QColor HoverFace(62, 62, 62);
constexpr QColor PressedFace(12, 12, 12);
constexpr QColor Edge(96, 96, 96);
constexpr QColor HoverEdge(170, 170, 170);
constexpr QColor FocusEdge(255, 255, 128);
constexpr QColor Text(255, 255, 255);
constexpr QColor DisabledText(110, 110, 110);
constexpr int PictureSize = 16;
constexpr int Margin = 4;

// Return, or Enter of the keypad, alone: the keys that press a button at once.
bool IsEnterKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
  return modifiers == Qt::NoModifier && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

// A caption from an action's menu text: the part before the key's tab.
QString CaptionOf(const QAction& action) { return action.text().section(u'\t', 0, 0); }

}  // namespace

DarkButton::DarkButton(QWidget* parent) : QPushButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
}

void DarkButton::SetPicture(const QIcon& picture, PictureSide side) {
  picture_ = picture;
  side_ = side;
  update();
}

void DarkButton::Follow(const QAction& action, const QString& ownText, FollowEnabled enabled) {
  auto sync = [this, &action, ownText, enabled] {
    setText(ownText.isEmpty() ? CaptionOf(action) : ownText);
    setToolTip(action.statusTip());
    if (enabled == FollowEnabled::Yes) setEnabled(action.isEnabled());
  };
  sync();
  connect(&action, &QAction::changed, this, sync);
}

void DarkButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QPushButton::enterEvent(event);
}

void DarkButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QPushButton::leaveEvent(event);
}

// Space is QAbstractButton's: down on the press, clicked on the release,
// auto-repeats ignored. Return and Enter click at once, as a dialog's
// default button does, but one click per press: held down, they repeat. A
// click emits pressed() first, so a menu opens as it does under the mouse.
// These keys stop here, so that none reaches the window behind the button.
void DarkButton::keyPressEvent(QKeyEvent* event) {
  const bool opensMenu = menu() && event->key() == Qt::Key_Down && event->modifiers() == Qt::NoModifier;
  if (IsEnterKey(*event) || opensMenu) {
    if (!event->isAutoRepeat()) click();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

void DarkButton::keyReleaseEvent(QKeyEvent* event) {
  if (IsEnterKey(*event)) {
    event->accept();
    return;
  }
  QPushButton::keyReleaseEvent(event);
}

void DarkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool active = isEnabled() && hovered_;
  const QRect frame = rect().adjusted(0, 0, -1, -1);
  painter.fillRect(rect(), isDown() ? PressedFace : active ? HoverFace : Face);
  if (hasFocus()) {
    // Two lines wide, so that the frame stands out from the hover edge.
    painter.setPen(FocusEdge);
    painter.drawRect(frame);
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
  } else {
    painter.setPen(active ? HoverEdge : Edge);
    painter.drawRect(frame);
  }

  QRect content = rect().adjusted(Margin, 0, -Margin, 0);
  if (menu()) {
    // A small down arrow at the right marks a drop-down button.
    const int x = content.right() - 7, y = height() / 2 - 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? Text : DisabledText);
    const QPointF arrow[3] = {{x + 0.0, y + 0.0}, {x + 7.0, y + 0.0}, {x + 3.5, y + 4.0}};
    painter.drawPolygon(arrow, 3);
    content.setRight(content.right() - 10);
  }
  if (!picture_.isNull()) {
    const QPixmap pixmap =
        picture_.pixmap(QSize(PictureSize, PictureSize), devicePixelRatioF(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const int y = (height() - PictureSize) / 2;
    if (side_ == PictureSide::Left) {
      painter.drawPixmap(content.left(), y, PictureSize, PictureSize, pixmap);
      content.setLeft(content.left() + PictureSize + Margin);
    } else {
      painter.drawPixmap(content.right() - PictureSize + 1, y, PictureSize, PictureSize, pixmap);
      content.setRight(content.right() - PictureSize - Margin);
    }
  }
  painter.setPen(isEnabled() ? Text : DisabledText);
  painter.setFont(font());
  painter.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

}  // namespace app
