#include "app/shell/panel_placer.h"

namespace platform {

// The app places its panel itself under the menu bar.
std::unique_ptr<PanelPlacer> createPanelPlacer() { return nullptr; }

}  // namespace platform
