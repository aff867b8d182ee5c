/*
 * Supplies the panel's colours and fonts: text and background come from the palette, status
 * colours are fixed. Palette lookups use the Active group, so the colours do not change when the
 * window loses activation.
 */
#include "app/panel/panel_style.h"

#include <QFontDatabase>

namespace panel_style {

QColor primary(const QPalette& palette) {
  return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor secondary(const QPalette& palette) {
  QColor c = primary(palette);
  c.setAlphaF(0.5f);
  return c;
}

QColor activeGreen() { return QColor(52, 199, 89); }

QColor stoppedRed() { return QColor(255, 69, 58); }
QColor warningOrange() { return QColor(255, 149, 0); }

QColor controlBackground(const QPalette& palette, qreal opacity) {
  QColor c = palette.color(QPalette::Active, QPalette::Base);
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QFont sized(const QFont& base, int pixels, QFont::Weight weight) {
  QFont f = base;
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

QFont monospaced(int pixels) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Asks for another fixed-pitch family should the system's one not be matched.
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(pixels);
  return f;
}

}  // namespace panel_style
