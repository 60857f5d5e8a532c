// A small LED: a lit or dark green dot drawn over the window's background.
#pragma once

#include <QWidget>

namespace app {

class LedLight : public QWidget {
  Q_OBJECT
 public:
  explicit LedLight(QWidget* parent = nullptr);

  bool IsOn() const { return on_; }
  void SetOn(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool on_ = false;
};

}  // namespace app
