// Every accelerometer of the laptop that the Linux motion source could read,
// in the order it tries them: IIO devices first (base, then unplaced, then
// lid), then input devices.
//
// A pure look at the file system; any thread may call it.
#ifndef QUIMBLE_MOTION_LINUX_DISCOVERY_H_
#define QUIMBLE_MOTION_LINUX_DISCOVERY_H_

#include <string>
#include <vector>

#include "motion/linux/iio_accel.h"
#include "motion/linux/input_accel.h"

namespace motion::linux_accel {

struct Candidate {
  enum class Kind { Iio, Input };
  Kind kind = Kind::Iio;
  IioAccel iio;      // when Iio
  InputAccel input;  // when Input

  // The node a user must be able to open: the x raw attribute of an IIO
  // device, the event node of an input device.
  std::string Node() const;
  // One line for logs and tools: `iio:device0 "cros-ec-accel" (accel-base)`.
  std::string Describe() const;
};

std::vector<Candidate> FindAccelerometers(const std::string& sysfsRoot, const std::string& devRoot);

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_DISCOVERY_H_
