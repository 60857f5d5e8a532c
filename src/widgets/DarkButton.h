// The main window's and the notice's buttons: dark face, white text, an
// optional small picture (left or right of the text), a hand cursor and a
// lighter face under the mouse. A button with a menu drops it down.
// Tab reaches the button (a click does not take the keyboard from where it
// is); with the keyboard it shows a pale yellow frame, and Space, Return
// and Enter press it, once per press; Down opens its menu.
#pragma once

#include <QIcon>
#include <QPushButton>

class QAction;

namespace app {

class DarkButton : public QPushButton {
  Q_OBJECT
 public:
  enum class PictureSide { Left, Right };
  enum class FollowEnabled { Yes, No };

  explicit DarkButton(QWidget* parent = nullptr);

  void SetPicture(const QIcon& picture, PictureSide side = PictureSide::Left);
  // Takes the action's hint (and enabled state, unless told not to) from now
  // on, and its caption unless `ownText` is given. Clicking does not trigger
  // the action; the owner connects clicked() to what the button runs.
  void Follow(const QAction& action, const QString& ownText = {}, FollowEnabled enabled = FollowEnabled::Yes);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  QIcon picture_;
  PictureSide side_ = PictureSide::Left;
  bool hovered_ = false;
};

}  // namespace app
