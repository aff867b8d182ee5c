#include <QGuiApplication>

#include "app/shell/panel_placer.h"
#include "app/shell/wayland_placers.h"

namespace platform {

std::unique_ptr<PanelPlacer> createPanelPlacer() {
  // On X11 the app moves its windows itself.
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
  if (std::unique_ptr<PanelPlacer> plasma = createPlasmaSurfacePlacer()) return plasma;
  return createSwayPlacer();
}

}  // namespace platform
