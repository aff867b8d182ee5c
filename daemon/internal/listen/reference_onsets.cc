#include "daemon/internal/listen/reference_onsets.h"

#include "daemon/internal/listen/impact_detector.h"

namespace vorple::listen {
namespace {

constexpr double OnsetRatio = 10.0;  // 10 dB
constexpr double Audible = 1e-5;     // -50 dBFS, as a mean square
constexpr double FloorFall = 0.1;
constexpr double FloorRise = 0.0025;
// Onsets closer than this are one.
constexpr auto OnsetGap = std::chrono::milliseconds(20);

}  // namespace

void ReferenceOnsets::Feed(const int16_t* samples, size_t n, Clock::time_point arrived) {
  for (size_t i = 0; i < n; ++i) {
    const double v = samples[i] / 32768.0;
    energy_ += v * v;
    if (++filled_ < Block) continue;
    const double e = energy_ / Block;
    energy_ = 0;
    filled_ = 0;
    const auto at = arrived - std::chrono::microseconds((n - 1 - i) * 1000000 / SampleRate);
    if (e > Audible) audible_ = at;
    if (e > floor_ * OnsetRatio && e > Audible) {
      if (count_ == 0 || at - onsets_[(count_ - 1) % Kept] > OnsetGap)
        onsets_[count_++ % Kept] = at;
    }
    floor_ += (e < floor_ ? FloorFall : FloorRise) * (e - floor_);
  }
}

bool ReferenceOnsets::Explains(Clock::time_point decided) const {
  for (size_t k = 0; k < Kept && k < count_; ++k) {
    const Clock::time_point at = onsets_[(count_ - 1 - k) % Kept];
    // One a moment after `decided` arrived late and is as good.
    if (decided - at <= Reach) return true;
  }
  return false;
}

bool ReferenceOnsets::Sounding(Clock::time_point now) const {
  return audible_ != Clock::time_point{} && now - audible_ <= std::chrono::milliseconds(50);
}

}  // namespace vorple::listen
