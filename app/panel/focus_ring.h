// FocusRing: the ring a borderless control draws around itself once the
// keyboard has moved focus to it (Tab or Backtab), and not on a click or when
// a panel opens and focus lands on its first control.
//
// It watches the control's focus events through an event filter, so the
// control only decides where the ring goes and calls paint() at that point of
// its paintEvent. GUI thread only, like the control it belongs to.
#ifndef QUIMBLE_APP_PANEL_FOCUS_RING_H_
#define QUIMBLE_APP_PANEL_FOCUS_RING_H_

#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

class FocusRing : public QObject {
 public:
  // Becomes a child of `control` and watches its focus.
  explicit FocusRing(QWidget* control);

  // Whether the ring shows now: the control has focus and the keyboard gave it.
  bool shown() const;
  // Draws the ring along `box` with rounded corners of `radius` and a pen of
  // `penWidth`, in the highlight colour at half strength, fully opaque
  // whatever the painter's opacity; draws nothing when the ring is not shown.
  void paint(QPainter& p, const QRectF& box, qreal radius, qreal penWidth) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* const control_;
  bool fromKeyboard_ = false;
};

#endif  // QUIMBLE_APP_PANEL_FOCUS_RING_H_
