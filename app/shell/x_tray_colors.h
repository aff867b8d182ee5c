// The colours of an XEmbed tray, for drawing our icon in it: the tray's own
// icon colour where it sets _NET_SYSTEM_TRAY_COLORS on its manager window
// (System Tray Protocol 0.3), else light or dark against the tray's
// background as the screen shows it in the corners of our icon's window.
// Linux only (the build leaves it out elsewhere). Main thread only.
#ifndef QUIMBLE_APP_SHELL_X_TRAY_COLORS_H_
#define QUIMBLE_APP_SHELL_X_TRAY_COLORS_H_

#include <QColor>
#include <QRect>
#include <optional>

namespace platform {

// The colour to draw the icon at `iconGeometry` (screen pixels) in; nothing
// when neither the tray nor the screen says (no X display, no tray, the
// icon not placed yet).
std::optional<QColor> xTrayIconColor(QRect iconGeometry);

// A colour that reads on `background`: the light or the dark one.
QColor iconColorOn(const QColor& background);

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_X_TRAY_COLORS_H_
