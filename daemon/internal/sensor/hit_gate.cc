/*
 * One process-wide atomic holds the last accepted hit's time, so racing callers need no lock.
 */
#include "daemon/internal/sensor/hit_gate.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace vorple::sensor {
namespace {

constexpr int64_t Never = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> lastHitNs{Never};

}  // namespace

bool TryAcceptHit(Clock::time_point now) {
  const int64_t t =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const int64_t dead = std::chrono::duration_cast<std::chrono::nanoseconds>(DeadTime).count();
  int64_t last = lastHitNs.load(std::memory_order_relaxed);
  // Never is tested first because t - Never overflows for t >= 0.
  while (last == Never || t - last > dead) {
    // A failed exchange reloads last, so a race's loser is judged again, against the winner's
    // stamp.
    if (lastHitNs.compare_exchange_weak(last, t, std::memory_order_relaxed)) return true;
  }
  return false;
}

void ResetHitGateForTesting() { lastHitNs.store(Never); }

}  // namespace vorple::sensor
