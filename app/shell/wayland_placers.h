// The Linux compositors' own ways of placing the tray panel, each a
// PanelPlacer: KDE Plasma's shell protocol (plasma_surface-linux.cc) and
// sway's IPC (sway_ipc-linux.cc). Linux only (the build leaves them out
// elsewhere). Main thread only.
#ifndef QUIMBLE_APP_SHELL_WAYLAND_PLACERS_H_
#define QUIMBLE_APP_SHELL_WAYLAND_PLACERS_H_

#include <memory>

#include "app/shell/panel_placer.h"

namespace platform {

// Through org_kde_plasma_shell, on the Wayland connection Qt holds; null
// where the compositor offers no such global (any but KWin).
std::unique_ptr<PanelPlacer> createPlasmaSurfacePlacer();

// Through the socket $SWAYSOCK names; null where it is unset, is not a
// socket of this user's, or does not answer as sway's IPC.
std::unique_ptr<PanelPlacer> createSwayPlacer();

}  // namespace platform

#endif  // QUIMBLE_APP_SHELL_WAYLAND_PLACERS_H_
