#include "daemon/internal/audio/own_sound.h"

#include <atomic>
#include <cstdint>

namespace vorple::audio {
namespace {

// The output's buffering: how long a sound takes from the mixer to the
// speaker.
constexpr std::chrono::milliseconds OutputLatency{40};

std::atomic<int64_t> soundingUntilNs{0};

}  // namespace

void MarkSounding(std::chrono::nanoseconds length) {
  const auto end = std::chrono::steady_clock::now() + length + OutputLatency;
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
  int64_t seen = soundingUntilNs.load(std::memory_order_relaxed);
  while (seen < ns && !soundingUntilNs.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
}

std::chrono::steady_clock::time_point SoundingUntil() {
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(soundingUntilNs.load(std::memory_order_relaxed)));
}

}  // namespace vorple::audio
