/*
 * Supplies the fixed system paths from which the two frameworks are loaded on macOS.
 */
#include "motion/sensor/platform.h"

namespace motion::sensor {

std::string iokitPath() { return "/System/Library/Frameworks/IOKit.framework/IOKit"; }

std::string coreFoundationPath() {
  return "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";
}

}  // namespace motion::sensor
