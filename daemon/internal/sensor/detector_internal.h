// Test seams of the slap detector. Not for production code.
//
// Threads: set the seams from the test's main thread while the detector is
// stopped; the getters may be called at any time.
#ifndef QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_INTERNAL_H_
#define QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_INTERNAL_H_

#include <cstdint>
#include <functional>

#include "base/status.h"
#include "daemon/internal/sensor/detection.h"
#include "motion/sensor/reader.h"
#include "motion/shm/ring.h"

namespace vorple::sensor::internal {

using ReaderFn = std::function<base::Status(const motion::sensor::Config&)>;

// Replaces the motion sensor reader that Start runs (empty: the real one).
void SetReaderForTesting(ReaderFn reader);

// Replaces the monotonic clock of the dead time (empty: steady_clock).
void SetClockForTesting(std::function<Clock::time_point()> now);

// Runs on the detection thread before its first read of the ring, so a test
// can put samples in place that the priming batch is sure to see.
void SetPrimingHookForTesting(std::function<void(motion::shm::RingBuffer*)> hook);

// The ring Start created, while running; nullptr otherwise.
motion::shm::RingBuffer* RingForTesting();

// How many batches the detection thread has finished since Start (priming
// included), so tests can wait for samples they wrote to be judged.
uint64_t BatchesForTesting();

}  // namespace vorple::sensor::internal

#endif  // QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_INTERNAL_H_
