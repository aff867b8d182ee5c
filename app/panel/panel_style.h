// Colours and fonts of the menu panel, derived from the widget's palette so
// the panel follows the platform's light and dark appearance.
//
// Sizes here are logical pixels, the unit the panel's layout uses; on macOS
// one logical pixel is one point, so a "13 point" font is 13 logical pixels.
// Main thread only, like every widget.
#ifndef QUIMBLE_APP_PANEL_PANEL_STYLE_H_
#define QUIMBLE_APP_PANEL_PANEL_STYLE_H_

#include <QColor>
#include <QFont>
#include <QPalette>

namespace panel_style {

// Text in the primary colour: the palette's ordinary window text.
QColor primary(const QPalette& palette);
// Secondary text and glyphs: the primary colour at half strength.
QColor secondary(const QPalette& palette);
// The "detection is active" dot.
QColor activeGreen();
// The "detection stopped" dot: no daemon runs.
QColor stoppedRed();
// The dot of a status that needs the user's attention (no motion sensor).
QColor warningOrange();
// The background that controls sit on (white in light mode, a dark grey in
// dark mode), at the given opacity.
QColor controlBackground(const QPalette& palette, qreal opacity);

// `base` with its size set in logical pixels and the given weight.
QFont sized(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);
// A fixed-pitch font of `pixels` logical pixels, for numbers that must not jiggle.
QFont monospaced(int pixels);

}  // namespace panel_style

#endif  // QUIMBLE_APP_PANEL_PANEL_STYLE_H_
