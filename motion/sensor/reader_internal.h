// The reader's report handlers, as it registers them with the HID framework.
// Exposed for the handler fuzzer, which drives them with arbitrary reports;
// the reader itself is their only other user. Also a test seam into Run.
//
// The handlers run on the run-loop thread of Run. Each reads its sinks
// through the state Run published, so calling one before Run has published
// its state does nothing.
#ifndef QUIMBLE_MOTION_SENSOR_READER_INTERNAL_H_
#define QUIMBLE_MOTION_SENSOR_READER_INTERNAL_H_

#include <cstdint>
#include <functional>

#include "motion/sensor/platform.h"

namespace motion::sensor {

extern "C" {
void accelCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length);
void gyroCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length);
void alsCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length);
void lidCallback(void*, IOReturn, void*, int32_t, uint32_t, uint8_t* report, intptr_t length);
}  // extern "C"

namespace internal {
// Runs on Run's thread right before Run stores the restart count in the
// accelerometer ring, so a test can make DetachSinks and Close arrive at that
// moment. Set it before Run starts; empty: nothing runs.
void SetBeforeRestartsHookForTesting(std::function<void()> hook);
}  // namespace internal

}  // namespace motion::sensor

#endif  // QUIMBLE_MOTION_SENSOR_READER_INTERNAL_H_
