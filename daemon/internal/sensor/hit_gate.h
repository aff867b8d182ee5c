// One dead time for every source of slaps: the accelerometer's detector and
// the microphone's listener both ask here before they report a hit, so a
// slap that both notice is one hit, and no two hits are 200 ms or less
// apart whichever source saw them.
//
// Threads: any thread may call TryAcceptHit.
#ifndef QUIMBLE_DAEMON_INTERNAL_SENSOR_HIT_GATE_H_
#define QUIMBLE_DAEMON_INTERNAL_SENSOR_HIT_GATE_H_

#include "daemon/internal/sensor/detection.h"

namespace vorple::sensor {

// Accepts a hit at `now` when more than DeadTime has passed since the last
// accepted one (or none was), and stamps it; otherwise refuses.
bool TryAcceptHit(Clock::time_point now);

// Forgets the last hit, for tests.
void ResetHitGateForTesting();

}  // namespace vorple::sensor

#endif  // QUIMBLE_DAEMON_INTERNAL_SENSOR_HIT_GATE_H_
