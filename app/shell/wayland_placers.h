// The Linux compositors' own ways of placing the tray panel, each a
// PanelPlacer: KDE Plasma's shell protocol (plasma_surface-linux.cc). Linux only (the build leaves
// them out elsewhere). Main thread only.
#ifndef QUIMBLE_APP_SHELL_WAYLAND_PLACERS_H_
#define QUIMBLE_APP_SHELL_WAYLAND_PLACERS_H_

#include <memory>

#include "app/shell/panel_placer.h"

namespace platform {

// Through org_kde_plasma_shell, on the Wayland connection Qt holds; null
// where the compositor offers no such global (any but KWin).
std::unique_ptr<PanelPlacer> createPlasmaSurfacePlacer();

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_WAYLAND_PLACERS_H_
