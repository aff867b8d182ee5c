#include <cstdlib>

#include "motion/linux/reader.h"
#include "motion/source.h"

namespace motion {

base::Status RunSource(const sensor::Config& cfg) {
  // A report stream stands in for the laptop's sensor: it names the
  // stand-in's input, so the stand-in is what the user asked for.
  const char* reports = std::getenv("QUIMBLE_SPU_REPORTS");
  if (reports != nullptr && *reports != '\0') return sensor::Run(cfg);
  return linux_accel::Run(cfg);
}

void DetachSource() {
  // Either may have been started; detaching one that was not is harmless.
  sensor::DetachSinks();
  linux_accel::DetachSinks();
}

}  // namespace motion
