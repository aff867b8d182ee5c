/*
 * Paints a frameless button: a glyph with its label to the right. The size hint and the painting
 * both take the glyph's side and kSpacing, so the label fits where it is drawn. Focus events
 * record how focus arrived, and painting reads that to decide on the ring.
 */
#include "app/plain_button.h"

#include <QFocusEvent>
#include <QPainter>

#include "app/panel_style.h"

PlainButton::PlainButton(Glyph glyph, const QString& text, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setText(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int PlainButton::glyphSide() const { return fontMetrics().capHeight() + 3; }

QSize PlainButton::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(glyphSide() + kSpacing + fm.horizontalAdvance(text()), fm.height() + 2);
}

void PlainButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor color = panel_style::secondary(palette());
  if (isDown()) color = panel_style::primary(palette());
  if (!isEnabled()) p.setOpacity(0.4);

  const int side = glyphSide();
  const QRectF glyphBox(0, (height() - side) / 2.0, side, side);
  glyph_(p, glyphBox, color);

  p.setPen(color);
  p.setFont(font());
  const QRect textBox(side + kSpacing, 0, width() - side - kSpacing, height());
  p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());

  if (hasFocus() && keyboardFocus_) {
    QColor ring = palette().color(QPalette::Active, QPalette::Highlight);
    ring.setAlphaF(0.5f);
    // Undoes the disabled fade, which would otherwise multiply the ring's own alpha.
    p.setOpacity(1.0);
    p.setPen(QPen(ring, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-wide pen inside the widget's outermost pixels, so no side
    // is clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
}

void PlainButton::focusInEvent(QFocusEvent* event) {
  // Focus from a click or from window activation clears the flag, so only Tab and Shift+Tab bring
  // the ring.
  keyboardFocus_ =
      event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void PlainButton::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}
