#include <QMenu>

#include "app/panel/icons.h"
#include "app/platform.h"

namespace platform {

// A Mac always has the window server; there is nothing to choose.
void prepareDisplay() {}

QString offscreenReason() { return {}; }

// The menu bar is always there.
bool systemTrayPresent() { return true; }

// The menu-bar item only opens the panel.
std::unique_ptr<QMenu> createIconMenu() { return nullptr; }

// A template image: the menu bar draws it in its own colours, in light and
// dark appearance alike, whatever colour we would choose.
QIcon menuBarIcon(const QColor& color) {
  return icons::menuBarIcon(icons::MenuBarStyle::kTemplate, color);
}

// The menu-bar item only opens the panel, so the panel holds the switch.
bool startAtLoginInPanel() { return true; }

bool showPanelAtFirstLaunch() { return true; }

}  // namespace platform
