// The application's own artwork, drawn with QPainter from vector shapes so it
// stays sharp at every device pixel ratio: the menu-bar icon (a slapping hand
// with impact lines) and the glyphs of the panel's two footer buttons.
//
// All functions are pure drawing; call them from the GUI thread (they create
// QPixmaps).
#ifndef QUIMBLE_APP_PANEL_ICONS_H_
#define QUIMBLE_APP_PANEL_ICONS_H_

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace icons {

// The menu-bar icon's side in logical pixels (points on macOS).
inline constexpr int MenuBarIconSize = 18;

enum class MenuBarStyle {
  // Black shape on transparent, marked as a mask: the system recolours it
  // to match the menu bar (macOS template image).
  Template,
  // The shape filled with a given colour: on Linux the desktop theme's
  // window-text colour, which reads on the theme's trays as the menu bar's
  // own colour does on a Mac.
  Tinted,
};

// The icon's silhouette, scaled to fit a MenuBarIconSize square with its
// aspect ratio kept and centred, leaving `margin` free on every side.
QPainterPath menuBarShape(qreal margin);

// The menu-bar icon, with pixmaps for device pixel ratios 1, 2 and 3.
// `color` fills a Tinted icon; a Template one is black whatever it says.
QIcon menuBarIcon(MenuBarStyle style, const QColor& color = Qt::black);

// The icon for trays that scale and recolour nothing themselves (pixmaps
// handed to a StatusNotifier host): the hand in white on a rounded tile of
// a mid-tone orange, which stands out on a black bar and on a white one
// alike. Pixmaps at 16, 22, 24, 32 and 48 pixels, the sizes hosts ask for.
QIcon trayBadgeIcon();

// Renders the menu-bar icon at one device pixel ratio.
QPixmap menuBarPixmap(MenuBarStyle style, qreal devicePixelRatio, const QColor& color = Qt::black);

// Two arrows chasing each other round a circle: "check for updates".
void paintUpdateGlyph(QPainter& painter, const QRectF& box, const QColor& color);
// The power symbol: a circle open at the top with a bar through the gap.
void paintPowerGlyph(QPainter& painter, const QRectF& box, const QColor& color);

}  // namespace icons

#endif  // QUIMBLE_APP_PANEL_ICONS_H_
