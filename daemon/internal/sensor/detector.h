// The slap detector: turns accelerometer samples into hits.
//
// Start creates the shared-memory sample ring "quimble_accel", runs the
// motion sensor reader on an operating-system thread of its own to fill it,
// and runs a detection thread that polls the ring every 10 ms. A hit is a
// change of the acceleration vector between two consecutive samples, in
// sample units (raw counts / 65536), strictly greater than the threshold, at
// most one per 200 ms (monotonic clock, stamped when the hit is accepted),
// and none while paused. Each hit runs the callback on a new detached thread
// that nobody waits for. The first batch read after start only primes the
// comparison and is never tested.
//
// Threads: Start, UpdateConfig and Stop are called from the daemon's main
// thread. UpdateConfig may be called in any state; the detection thread
// reads threshold and paused flag together under one lock.
//
// Stop guarantees that nothing touches the ring's mapping once it returns:
// it clears the running flag and joins the detection thread (so no ReadNew
// is in progress or will start), then detaches the reader's sinks (after
// which no report handler writes into the ring, even while reports keep
// arriving), and only then closes the ring and removes its name. The
// reader's own thread keeps running its loop until the process ends; it
// writes nowhere.
#ifndef QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_H_
#define QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_H_

#include <functional>

#include "base/status.h"

namespace vorple::sensor {

// Receives the magnitude of a hit, in sample units.
using HitCallback = std::function<void(double magnitude)>;

// The shared-memory object's bare name. When another user holds it, the ring
// takes a name of this user's own instead (motion::shm::CreateOwnRing).
inline constexpr char RingName[] = "quimble_accel";

// Starts detection with `threshold` and the pause cleared. Returns the ring
// creation error unchanged when the ring cannot be created, and "starting the
// detection thread: %w" or "starting the sensor reader thread: %w" (System)
// when a thread cannot be created; nothing is left started then, and the
// ring is gone again. A call while running returns ok and changes nothing.
//
// Start after Stop is not supported: the motion sensor reader runs once per
// process and has no stop, and Stop detaches it from the ring for good, so a
// second run would never get a sample. Such a Start fails with "sensor
// reader cannot restart after stop" (Unavailable) and creates nothing. (A
// reader replaced through the test seam carries no such limit, and a Start
// that failed leaves none either.)
//
// `onSensorNotFound` (may be empty) runs once, on the reader's thread, when
// the motion source finds no accelerometer to read.
base::Status Start(double threshold, HitCallback onHit,
                   std::function<void()> onSensorNotFound = nullptr);

// Sets threshold and paused flag together.
void UpdateConfig(double threshold, bool paused);

// Stops detection, then closes the ring and removes its name, ignoring both
// outcomes. Harmless when not running.
void Stop();

}  // namespace vorple::sensor

#endif  // QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTOR_H_
