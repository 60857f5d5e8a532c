#include "LedLight.h"

#include <QPainter>

namespace app {

namespace {

constexpr QColor LitFace(64, 255, 64);
constexpr QColor LitEdge(0, 150, 0);
constexpr QColor DarkFace(0, 70, 0);
constexpr QColor DarkEdge(0, 40, 0);

}  // namespace

LedLight::LedLight(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

void LedLight::SetOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

void LedLight::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(on_ ? LitEdge : DarkEdge, 1.0));
  painter.setBrush(on_ ? LitFace : DarkFace);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace app
