/*
 * Sizes and paints the button from shared measurements: glyphSide() follows the font, and
 * sizeHint() and paintEvent() both build on it, so the text is drawn where room was reserved for
 * it.
 */
#include "app/panel/plain_button.h"

#include <QPainter>

#include "app/panel/focus_ring.h"
#include "app/panel/panel_style.h"

PlainButton::PlainButton(Glyph glyph, const QString& text, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), focusRing_(new FocusRing(this)) {
  setText(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Reached by Tab, not taken by a click: a click leaves no control behind
  // that a later Space would press.
  setFocusPolicy(Qt::TabFocus);
}

int PlainButton::glyphSide() const { return fontMetrics().capHeight() + 3; }

QSize PlainButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  // A capital height of 9 gives a glyph side of 12; a text 40 wide then needs 12 + 4 + 40 = 56.
  return QSize(glyphSide() + Spacing + fm.horizontalAdvance(text()), fm.height() + 2);
}

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor color = panel_style::secondary(palette());
  if (isDown()) color = panel_style::primary(palette());
  // Set before anything is drawn, so it applies to glyph, text and focus ring alike.
  if (!isEnabled()) p.setOpacity(0.4);

  const int side = glyphSide();
  const QRectF glyphBox(0, (height() - side) / 2.0, side, side);
  glyph_(p, glyphBox, color);

  p.setPen(color);
  p.setFont(font());
  const QRect textBox(side + Spacing, 0, width() - side - Spacing, height());
  p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());

  focusRing_->paint(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 1);
}
