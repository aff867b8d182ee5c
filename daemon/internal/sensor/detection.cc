#include "daemon/internal/sensor/detection.h"

#include <cmath>

namespace vorple::sensor {

double Magnitude(const motion::shm::Sample& from, const motion::shm::Sample& to) {
  double dx = to.X - from.X;
  double dy = to.Y - from.Y;
  double dz = to.Z - from.Z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::optional<double> JudgeSample(Detection& state, const motion::shm::Sample& s,
                                  const Settings& settings) {
  double magnitude = Magnitude(state.lastSample, s);
  std::optional<double> hit;
  // `magnitude > threshold` is false for NaN, which is what we want.
  if (!settings.paused && magnitude > settings.threshold) hit = magnitude;
  // The comparison always moves on, paused or not, so a jolt during a pause
  // is never reported later.
  state.lastSample = s;
  return hit;
}

}  // namespace vorple::sensor
