// The Linux motion source: reads the laptop's own accelerometer through the
// kernel (IIO or an input device) and writes its samples into the ring in
// the laptop sensor's unit, 1 g = 65536 counts.
//
// Run picks the first accelerometer it can open (see discovery.h), samples
// it paced by the clock (an IIO device at 125 samples/s or its own slower
// rate; an input device as it reports, at most 125 samples/s), and never
// returns. One whose reads fail for a second without a sample in between is
// left for the next. When none can be read it calls cfg.SensorNotFound
// once, logs one line per node that the user may not open (pointing to the
// udev rule), and looks again once a second. A sensor that goes away (driver unbound,
// suspend) is looked for again once a second and read again when it is back.
//
// Run occupies the thread that calls it for good. DetachSinks may be called
// from any thread; after it returns no write into any ring given to Run is
// in progress or will start, so the caller may close the ring.
#ifndef QUIMBLE_MOTION_LINUX_READER_H_
#define QUIMBLE_MOTION_LINUX_READER_H_

#include "base/status.h"
#include "motion/sensor/reader.h"

namespace motion::linux_accel {

// The udev rule that lets the seated user read the sensor's node.
inline constexpr char UdevRulePath[] = "packaging/linux/70-quimble-accelerometer.rules";

base::Status Run(const sensor::Config& cfg);

void DetachSinks();

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_READER_H_
