// ToggleSwitch: an on/off switch in the small size panels use, drawn as a
// rounded track with a round knob that sits right when on. It is a checkable
// QAbstractButton, so clicks, the space key, toggled() and accessibility all
// behave like any other button. GUI thread only.
#ifndef QUIMBLE_APP_PANEL_TOGGLE_SWITCH_H_
#define QUIMBLE_APP_PANEL_TOGGLE_SWITCH_H_

#include <QAbstractButton>

class FocusRing;

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ToggleSwitch(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The whole track is the target, not just the knob.
  bool hitButton(const QPoint& pos) const override;

 private:
  FocusRing* const focusRing_;
};

#endif  // QUIMBLE_APP_PANEL_TOGGLE_SWITCH_H_
