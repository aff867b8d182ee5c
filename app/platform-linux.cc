#include <QtGlobal>

#include "app/icons.h"
#include "app/platform.h"

namespace platform {

void prepareDisplay() {
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Trays don't tell us whether they are light or dark, so the glyph carries
// its own contrast.
QIcon menuBarIcon() { return icons::menuBarIcon(icons::MenuBarStyle::kOutlined); }

}  // namespace platform
