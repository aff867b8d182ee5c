// The motion sensor reader: wakes the laptop's motion-sensor drivers, opens
// the sensor HID devices that have a sink, and turns their input reports into
// ring samples (accelerometer, gyroscope: one report in eight) or snapshot
// updates (ambient light, lid angle).
//
// Run occupies the thread that calls it for good: the devices are scheduled
// on that thread's run loop and every report handler runs there. It is meant
// to be called once per process, from a thread of its own.
//
// DetachSinks may be called from any thread. After it returns, no report
// handler is inside a write to any sink ever given to Run, and none will
// start one: not for a Run that is running, nor for one that has not yet
// published its configuration. Detaching is final for the process, so a
// caller can close its ring right after DetachSinks even while reports keep
// arriving at 1 kHz. It waits only for a handler already inside a write
// (a few hundred nanoseconds); handlers themselves never block or allocate.
#ifndef QUIMBLE_MOTION_SENSOR_READER_H_
#define QUIMBLE_MOTION_SENSOR_READER_H_

#include <cstdint>
#include <functional>

#include "base/status.h"
#include "motion/sensor/constants.h"
#include "motion/sensor/snapshot.h"
#include "motion/shm/ring.h"

namespace motion::sensor {

// Every sink is optional and must stay usable until DetachSinks returns (or
// the process ends).
struct Config {
  shm::RingBuffer* AccelRing = nullptr;
  shm::RingBuffer* GyroRing = nullptr;
  Snapshot* ALSSnap = nullptr;
  Snapshot* LidSnap = nullptr;
  uint32_t Restarts = 0;  // stored in AccelRing's header at start
  // Called once, on the reader's thread, when set-up finds no accelerometer
  // to read. May be empty.
  std::function<void()> SensorNotFound;
};

// Sets up the sensors and runs the run loop for ever, each pass taking a
// second even when nothing is attached to it. Returns only when set-up
// fails: "waking SPU drivers" or "registering HID devices", each wrapping
// the error "IOServiceGetMatchingServices returned" and the status code, or
// "no sensor frameworks" (NotFound) when none were bound at start. Having no sensors at
// all is not a failure; when no accelerometer device could be opened,
// cfg.SensorNotFound is called before the run loop starts.
base::Status Run(const Config& cfg);

// See the contract at the top of this file.
void DetachSinks();

}  // namespace motion::sensor

#endif  // QUIMBLE_MOTION_SENSOR_READER_H_
