// Where the panel opens when the tray icon is clicked: against the edge of
// the screen that holds the tray, next to the click, and always wholly
// inside the screen's available area.
//
// Pure geometry; any thread.
#ifndef QUIMBLE_APP_PANEL_PANEL_PLACEMENT_H_
#define QUIMBLE_APP_PANEL_PANEL_PLACEMENT_H_

#include <QPoint>
#include <QRect>
#include <QSize>

namespace panel_placement {

// The top-left corner for a panel of `panel` size opened from `anchor` (the
// icon's geometry, or a 1x1 rectangle at the click) on a screen whose whole
// geometry is `screen` and whose area left free by docked bars is
// `available`.
//
// The bar's edge is one where a bar reserves a strip (screen minus
// available), the one nearest the anchor; the panel then sits flush against
// the free area there. Where no bar reserves space (a tray that does not
// dock), the screen edge nearest the anchor is taken and the panel keeps the
// same distance from the anchor as the anchor has from that edge, so it
// clears a bar that pads its icons evenly.
QPoint position(QSize panel, QRect anchor, QRect screen, QRect available);

}  // namespace panel_placement

#endif  // QUIMBLE_APP_PANEL_PANEL_PLACEMENT_H_
