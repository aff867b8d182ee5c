// The motion source of this platform: what fills the accelerometer ring.
//
// On macOS it is the motion sensor reader (IOKit). On Linux it is the sensor
// stand-in when QUIMBLE_SPU_REPORTS is set (demo recordings and tests), and
// otherwise the kernel's accelerometer (IIO, then an input device).
//
// RunSource has the reader's contract: it occupies the calling thread for
// good and returns only when set-up fails; cfg.SensorNotFound is called
// once when there is no accelerometer to read. DetachSource may be called
// from any thread; after it returns, nothing writes into a ring given to
// RunSource any more, so the ring may be closed.
#ifndef QUIMBLE_MOTION_SOURCE_H_
#define QUIMBLE_MOTION_SOURCE_H_

#include "base/status.h"
#include "motion/sensor/reader.h"

namespace motion {

base::Status RunSource(const sensor::Config& cfg);

void DetachSource();

}  // namespace motion

#endif  // QUIMBLE_MOTION_SOURCE_H_
