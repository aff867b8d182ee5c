/*
 * Remembers how the control last gained focus and draws an outline only when Tab or Backtab
 * brought it. The event filter records the focus reason, shown() combines that with the control's
 * present focus, and paint() asks shown() before it touches the painter.
 */
#include "app/panel/focus_ring.h"

#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

FocusRing::FocusRing(QWidget* control) : QObject(control), control_(control) {
  control->installEventFilter(this);
}

bool FocusRing::shown() const { return fromKeyboard_ && control_->hasFocus(); }

void FocusRing::paint(QPainter& p, const QRectF& box, qreal radius, qreal penWidth) const {
  if (!shown()) return;
  QColor ring = control_->palette().color(QPalette::Active, QPalette::Highlight);
  ring.setAlphaF(0.5f);
  p.save();
  p.setOpacity(1.0);
  p.setPen(QPen(ring, penWidth));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box, radius, radius);
  p.restore();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  // Seen before the control's own handler, which repaints it.
  if (watched == control_) {
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      fromKeyboard_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
    } else if (event->type() == QEvent::FocusOut) {
      fromKeyboard_ = false;
    }
  }
  // QObject's filter returns false, so the control still receives the focus event.
  return QObject::eventFilter(watched, event);
}
