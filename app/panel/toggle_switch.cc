/*
 * Paints the switch from the button base's checked, down and enabled states and keeps no copy of
 * them. The track is centred in the widget, and ring and knob are placed relative to it, so they
 * move together if the widget is larger than its hint.
 */
#include "app/panel/toggle_switch.h"

#include <QPainter>

#include "app/panel/focus_ring.h"

namespace {
constexpr int TrackWidth = 26;
constexpr int TrackHeight = 15;
constexpr int KnobInset = 2;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), focusRing_(new FocusRing(this)) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const { return QSize(TrackWidth + 2, TrackHeight + 2); }

bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);

  const QRectF track(QPointF((width() - TrackWidth) / 2.0, (height() - TrackHeight) / 2.0),
                     QSizeF(TrackWidth, TrackHeight));
  const qreal radius = track.height() / 2;
  QColor fill;
  if (isChecked()) {
    // The Active group is named so that the switch keeps its colours while its window is inactive.
    fill = palette().color(QPalette::Active, QPalette::Highlight);
  } else {
    fill = palette().color(QPalette::Active, QPalette::WindowText);
    fill.setAlphaF(0.16f);
  }
  if (isDown()) fill = fill.darker(115);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(track, radius, radius);

  focusRing_->paint(p, track.adjusted(-0.75, -0.75, 0.75, 0.75), radius + 0.75, 1.5);

  const qreal knob = track.height() - 2 * KnobInset;
  // In a widget 28 wide the track spans 1 to 27 and the knob is 15 - 4 = 11 across: its left edge
  // is at 3 when off, 14 when on.
  const qreal knobX = isChecked() ? track.right() - KnobInset - knob : track.left() + KnobInset;
  const QRectF knobRect(knobX, track.top() + KnobInset, knob, knob);
  p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
  p.setBrush(Qt::white);
  p.drawEllipse(knobRect);
}
