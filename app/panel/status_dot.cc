/*
 * Paints an 8 by 8 pixel disc in the colour that setColor() stores in the "color" property and
 * paintEvent() reads back.
 */
#include "app/panel/status_dot.h"

#include <QPainter>

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }

void StatusDot::setColor(const QColor& color) {
  setProperty("color", color);
  update();
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(property("color").value<QColor>());
  p.drawEllipse(QRectF(rect()));
}
