// How fast the Linux motion source samples: as close to 125 samples/s as
// the device allows, and never faster than the device updates.
//
// Pure functions; any thread may call them.
#ifndef QUIMBLE_MOTION_LINUX_RATE_H_
#define QUIMBLE_MOTION_LINUX_RATE_H_

#include <optional>
#include <string_view>
#include <vector>

namespace motion::linux_accel {

// The rate the detector's threshold is tuned for: the laptop's own sensor
// delivers 125 samples/s to the ring.
inline constexpr double TargetRateHz = 125.0;

// The rates a `*sampling_frequency_available` attribute offers: either a
// list ("12.5 25 50 100 200") or a range "[min step max]", which is
// returned as the values min, min+step, ... up to max (at most 10000).
// Empty when the text is neither.
std::vector<double> ParseAvailableRates(std::string_view text);

// The offered rate closest to 125 samples/s (the higher one on a tie);
// nothing when none is offered or none is above 0.
std::optional<double> ClosestToTarget(const std::vector<double>& rates);

// The slowest rate a device is polled at, whatever it says: a driver that
// reports a vanishing rate must not stretch the period past any clock.
inline constexpr double MinDeviceRateHz = 1.0;

// The polling rate for a device that updates at `deviceHz` (nothing, 0 or
// not a number: it does not say): 125 samples/s, or the device's own rate
// when that is slower, but no slower than 1 sample/s.
double PollRateHz(std::optional<double> deviceHz);

}  // namespace motion::linux_accel

#endif  // QUIMBLE_MOTION_LINUX_RATE_H_
