/*
 * Forwards both motion source calls directly to the sensor reader.
 */
#include "motion/source.h"

namespace motion {

base::Status RunSource(const sensor::Config& cfg) { return sensor::Run(cfg); }

void DetachSource() { sensor::DetachSinks(); }

}  // namespace motion
