// The windows' small font: the layout is laid out in pixels for an 11-pixel
// sans serif, so the size is given in pixels and a condensed face is taken
// where the system has one.
#pragma once

#include <QFont>

namespace app {

inline QFont WindowFont(QFont base) {
  base.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                    QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
  base.setStretch(QFont::SemiCondensed);
  base.setPixelSize(11);
  return base;
}

}  // namespace app
