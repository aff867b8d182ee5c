#include "app/icons.h"
#include "app/platform.h"

namespace platform {

// A Mac always has the window server; there is nothing to choose.
void prepareDisplay() {}

// A template image: the menu bar draws it in its own colours, in light and
// dark appearance alike.
QIcon menuBarIcon() { return icons::menuBarIcon(icons::MenuBarStyle::kTemplate); }

}  // namespace platform
