// The per-sample judgement of the slap detector, kept apart from its threads
// so it can be measured and reasoned about on its own.
//
// Threads: a Detection value belongs to one thread (the detection thread).
#ifndef QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTION_H_
#define QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTION_H_

#include <chrono>
#include <optional>
#include <vector>

#include "motion/shm/ring.h"

namespace vorple::sensor {

using Clock = std::chrono::steady_clock;

// The minimum time between two accepted hits; a hit needs strictly more.
inline constexpr std::chrono::milliseconds DeadTime{200};

struct Detection {
  motion::shm::Sample lastSample{0, 0, 0};
};

// Threshold and paused flag as read together for one sample.
struct Settings {
  double threshold;
  bool paused;
};

// The length of the change between two samples.
double Magnitude(const motion::shm::Sample& from, const motion::shm::Sample& to);

// Judges `s` against the previous sample and advances state.lastSample.
// Returns the magnitude when the sample is a hit (not paused, magnitude >
// threshold; NaN is no hit), otherwise nothing. The dead time is not
// judged here: it is shared with the microphone (hit_gate.h), and only a
// hit the gate accepts starts it.
std::optional<double> JudgeSample(Detection& state, const motion::shm::Sample& s,
                                  const Settings& settings);

}  // namespace vorple::sensor

#endif  // QUIMBLE_DAEMON_INTERNAL_SENSOR_DETECTION_H_
