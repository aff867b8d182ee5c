// PanelPlacer: puts the tray panel where the app wants it on a compositor
// that does not let a client place its own windows (Wayland), through what
// that compositor offers: KDE Plasma's org_kde_plasma_surface (a position,
// and out of the task manager and the window switcher), sway's IPC (a
// floating window moved to a position, and the area its bars leave free).
// Each platform has its own file (panel_placer-linux.cc, -darwin.cc), chosen
// by the build.
//
// Main thread only, with the QApplication in place.
#ifndef QUIMBLE_APP_SHELL_PANEL_PLACER_H_
#define QUIMBLE_APP_SHELL_PANEL_PLACER_H_

#include <QPoint>
#include <QRect>
#include <QScreen>
#include <memory>

class QWidget;

namespace platform {

class PanelPlacer {
 public:
  virtual ~PanelPlacer() = default;

  // The part of `screen` left free by docked bars, as the compositor tells
  // it; the screen's available geometry where it does not.
  virtual QRect availableArea(const QScreen& screen) const { return screen.availableGeometry(); }
  // Puts `panel`, just shown, with its top-left corner at `topLeft` (screen
  // pixels). Takes effect once the compositor maps it, maybe a moment later.
  virtual void place(QWidget& panel, QPoint topLeft) = 0;
};

// The means this session offers, tried in turn: null where there is none (X11,
// where the app moves its windows itself; a compositor that offers neither).
std::unique_ptr<PanelPlacer> createPanelPlacer();

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_PANEL_PLACER_H_
