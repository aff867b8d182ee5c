/*
 * Builds one hand outline from vector paths and turns it into icons, and draws two footer glyphs
 * straight onto a caller's painter. The outline is made on a design grid, fitted to the icon
 * square by menuBarShape, then filled into pixmaps for the menu-bar icon or the tray badge. No
 * result is cached, so each pixmap rebuilds the outline. The glyph functions share nothing with
 * that path; they size themselves from the box they get and restore the painter's state before
 * returning.
 */
#include "app/panel/icons.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QTransform>
#include <QtMath>

namespace icons {
namespace {

// Half the shorter side as radius makes the two short ends full semicircles.
QPainterPath capsule(qreal x, qreal y, qreal w, qreal h) {
  QPainterPath p;
  const qreal r = std::min(w, h) / 2;
  p.addRoundedRect(QRectF(x, y, w, h), r, r);
  return p;
}

// The artwork on a 24-unit grid: an open hand, palm out, tipped as if in
// mid-swing, with three impact lines where it lands.
QPainterPath designShape() {
  QPainterPath hand;
  hand.addRoundedRect(QRectF(7, 10, 10.4, 11), 3.2, 3.2);
  const qreal fingerTop[] = {5.2, 3.4, 3.9, 5.6};
  for (int i = 0; i < 4; ++i) {
    // Each finger ends at y = 13, three units inside the palm that starts at y = 10, so the union
    // leaves no seam.
    hand = hand.united(capsule(7 + i * 2.6, fingerTop[i], 2.2, 13 - fingerTop[i]));
  }
  // Thumb, sticking out to the lower left.
  QTransform thumbTurn;
  // The capsule's lower end lies near the origin, so the turn swings the tip while the base stays
  // in the palm.
  thumbTurn.translate(8.2, 17.2);
  thumbTurn.rotate(-50);
  hand = hand.united(thumbTurn.map(capsule(-1.3, -6.8, 2.6, 8)));

  QTransform tilt;
  // QTransform applies the last call first: the hand moves to the origin, turns, and moves back,
  // which tilts it about the grid's centre (12, 12).
  tilt.translate(12, 12);
  tilt.rotate(-18);
  tilt.translate(-12, -12);
  hand = tilt.map(hand);

  QPainterPath lines;
  lines.moveTo(20.0, 4.4);
  lines.lineTo(22.4, 2.2);
  lines.moveTo(21.0, 8.8);
  lines.lineTo(24.0, 8.0);
  lines.moveTo(17.4, 2.2);
  lines.lineTo(18.0, -0.4);
  // Callers only fill the path, so the open lines must become outlines with an area of their own.
  QPainterPathStroker stroker;
  stroker.setWidth(1.7);
  stroker.setCapStyle(Qt::RoundCap);
  QPainterPath shape = hand.united(stroker.createStroke(lines));
  shape.setFillRule(Qt::WindingFill);
  return shape.simplified();
}

}  // namespace

QPainterPath menuBarShape(qreal margin) {
  const QPainterPath design = designShape();
  const QRectF from = design.boundingRect();
  // With a margin of 0.5 the longer side gets 18 - 1 = 17 units. The margin must stay below 9, or
  // the scale drops to zero or turns negative.
  const qreal room = MenuBarIconSize - 2 * margin;
  const qreal scale = room / std::max(from.width(), from.height());
  QTransform t;
  t.translate(MenuBarIconSize / 2.0, MenuBarIconSize / 2.0);
  t.scale(scale, scale);
  t.translate(-from.center().x(), -from.center().y());
  return t.map(design);
}

QPixmap menuBarPixmap(MenuBarStyle style, qreal devicePixelRatio, const QColor& color) {
  // Rounds up at fractional ratios: 18 * 1.25 = 22.5 gives 23 pixels.
  const int side = qCeil(MenuBarIconSize * devicePixelRatio);
  QPixmap pixmap(side, side);
  // Set before the painter opens, so that painting uses logical units and the shape needs no
  // scaling here.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = style == MenuBarStyle::Template ? QColor(Qt::black) : color;
  fill.setAlpha(255);
  painter.fillPath(menuBarShape(0.5), fill);
  return pixmap;
}

QIcon menuBarIcon(MenuBarStyle style, const QColor& color) {
  QIcon icon;
  for (qreal dpr : {1.0, 2.0, 3.0}) icon.addPixmap(menuBarPixmap(style, dpr, color));
  icon.setIsMask(style == MenuBarStyle::Template);
  return icon;
}

QIcon trayBadgeIcon() {
  // Luminance about 45%: far enough from black and from white.
  const QColor tile(0xe8, 0x59, 0x0c);
  QIcon icon;
  for (int side : {16, 22, 24, 32, 48}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = side * 0.22;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
    // The glyph fills the tile but for a border of an eighth.
    const qreal scale = side / qreal(MenuBarIconSize);
    // In icon units, 18 / 8 = 2.25; on the 48-pixel tile the scale of 48 / 18 turns that into 6
    // pixels.
    const qreal margin = MenuBarIconSize / 8.0;
    painter.scale(scale, scale);
    painter.fillPath(menuBarShape(margin), Qt::white);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void paintUpdateGlyph(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(box.width(), box.height());
  const qreal stroke = std::max(1.0, side / 9);
  // For a side of 18 the pen is 2 wide and the radius 6.6.
  const qreal r = side / 2 - stroke * 1.2;
  const QPointF c = box.center();
  QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Two arcs, each ending in a triangular head that points along the circle.
  for (int half = 0; half < 2; ++half) {
    // The arcs run from 200 to 335 and from 380 to 515 degrees, leaving 45 degrees after each for
    // its head.
    const qreal start = 200 + half * 180;  // degrees, counter-clockwise from 3 o'clock
    const qreal span = 135;
    // The previous pass left the painter without a pen after its head.
    painter.setPen(pen);
    // drawArc counts in sixteenths of a degree.
    painter.drawArc(circle, qRound(start * 16), qRound(span * 16));
    const qreal end = qDegreesToRadians(start + span);
    // The sine is subtracted because y grows downward while the angles run counter-clockwise.
    const QPointF tip(c.x() + r * std::cos(end), c.y() - r * std::sin(end));
    // Tangent pointing onward (counter-clockwise) and the outward normal.
    const QPointF along(-std::sin(end), -std::cos(end));
    const QPointF out(std::cos(end), -std::sin(end));
    const qreal head = stroke * 2.0;
    QPolygonF tri;
    tri << tip + along * head << tip + out * head * 0.9 << tip - out * head * 0.9;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(tri);
    painter.setBrush(Qt::NoBrush);
  }
  painter.restore();
}

void paintPowerGlyph(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(box.width(), box.height());
  const qreal stroke = std::max(1.0, side / 9);
  const qreal r = side / 2 - stroke * 1.2;
  // Shifted down a little to balance the bar, which rises above the circle.
  const QPointF c = box.center() + QPointF(0, stroke * 0.3);
  painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
  painter.setBrush(Qt::NoBrush);
  // The arc starts at 130 degrees and sweeps 280, ending at 50, so 80 degrees stay open around the
  // top.
  const QRectF circle(c.x() - r, c.y() - r, 2 * r, 2 * r);
  // Open at the top: from 60 degrees past 12 o'clock round to 60 before it.
  painter.drawArc(circle, (90 + 40) * 16, (360 - 80) * 16);
  painter.drawLine(QPointF(c.x(), c.y() - r - stroke * 0.6), QPointF(c.x(), c.y() - r * 0.15));
  painter.restore();
}

}  // namespace icons
