// PlainButton: a borderless button whose label is a small glyph, 4 pixels of
// space, then a text, both in the secondary text colour. It draws no bezel or
// background; when disabled the whole label is dimmed and clicks are ignored
// (QAbstractButton already drops them). GUI thread only.
#ifndef QUIMBLE_APP_PANEL_PLAIN_BUTTON_H_
#define QUIMBLE_APP_PANEL_PLAIN_BUTTON_H_

#include <QAbstractButton>

class FocusRing;

class PlainButton : public QAbstractButton {
  Q_OBJECT

 public:
  // Draws the glyph into a square box in the given colour.
  using Glyph = void (*)(QPainter&, const QRectF&, const QColor&);

  PlainButton(Glyph glyph, const QString& text, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int Spacing = 4;
  int glyphSide() const;

  Glyph glyph_;
  FocusRing* const focusRing_;
};

#endif  // QUIMBLE_APP_PANEL_PLAIN_BUTTON_H_
