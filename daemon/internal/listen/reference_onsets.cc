#include "daemon/internal/listen/reference_onsets.h"

#include <algorithm>
#include <cmath>

#include "daemon/internal/listen/impact_detector.h"

namespace vorple::listen {
namespace {

constexpr double OnsetRatio = 10.0;  // 10 dB
constexpr double Audible = 1e-5;     // -50 dBFS, as a mean square
constexpr double FloorFall = 0.1;
constexpr double FloorRise = 0.0025;
// Onsets closer than this are one.
constexpr auto OnsetGap = std::chrono::milliseconds(20);
// A first-order high-pass at 60 Hz: a decoder's DC offset under a prompt
// would otherwise raise the floor to its own level and hide every word on
// it, which the microphone's detector, filtered, still hears.
// The envelopes' smoothing per block: ~50 ms.
constexpr double Smooth = 0.05;
// Added to the microphone's level so a silent one has a coupling.
constexpr double Silence = 1e-10;
// How fast the coupling follows the blocks (~250 ms), and how far above it a
// block may pull it (3 dB, as a natural log of the ratio).
constexpr double Follow = 0.01;
constexpr double PullLimit = 0.69;
const double HighPassPole = std::exp(-2 * 3.14159265358979 * 60.0 / SampleRate);

}  // namespace

bool ReferenceOnsets::Step(Blocks& b, double x, double* mean) {
  const double v = HighPassPole * (b.out + x - b.in);
  b.in = x;
  b.out = v;
  b.energy += v * v;
  if (++b.filled < Block) return false;
  *mean = b.energy / Block;
  b.energy = 0;
  b.filled = 0;
  return true;
}

void ReferenceOnsets::Feed(const int16_t* samples, size_t n, Clock::time_point arrived) {
  for (size_t i = 0; i < n; ++i) {
    double e = 0;
    if (!Step(reference_, samples[i] / 32768.0, &e)) continue;
    const auto at = arrived - std::chrono::microseconds((n - 1 - i) * 1000000 / SampleRate);
    referenceSmooth_ += Smooth * (e - referenceSmooth_);
    levels_[levelCount_ % KeptBlocks] = e;
    levelTimes_[levelCount_++ % KeptBlocks] = at;
    if (e > Audible) audible_ = at;
    if (e > floor_ * OnsetRatio && e > Audible) {
      if (count_ == 0 || at - onsets_[(count_ - 1) % Kept] > OnsetGap)
        onsets_[count_++ % Kept] = at;
    }
    floor_ += (e < floor_ ? FloorFall : FloorRise) * (e - floor_);
  }
}

void ReferenceOnsets::FeedMicrophone(const int16_t* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    double e = 0;
    if (!Step(microphone_, samples[i] / 32768.0, &e)) continue;
    heard_[heardCount_++ % HeardBlocks] = e;
    microphoneSmooth_ += Smooth * (e - microphoneSmooth_);
    if (referenceSmooth_ <= Audible) continue;
    const double ratio = std::log((microphoneSmooth_ + Silence) / referenceSmooth_);
    ratios_[ratioCount_++ % RiseBlocks] = ratio;
    if (ratioCount_ < RiseBlocks) continue;
    if (ratioCount_ == RiseBlocks) {
      double sum = 0;
      for (double r : ratios_) sum += r;
      coupling_ = sum / RiseBlocks;
      continue;
    }
    // A slap lifts the microphone's level for a few tens of milliseconds:
    // each block may pull the coupling up only a little, and it rises at
    // once only to a level the last 100 ms all held, as a louder room or a
    // volume turned up does.
    coupling_ += Follow * (std::min(ratio, coupling_ + PullLimit) - coupling_);
    double held = ratios_[0];
    for (double r : ratios_) held = std::min(held, r);
    coupling_ = std::max(coupling_, held);
  }
}

bool ReferenceOnsets::Explains(Clock::time_point decided) const {
  bool near = false;
  for (size_t k = 0; k < Kept && k < count_; ++k) {
    const Clock::time_point at = onsets_[(count_ - 1 - k) % Kept];
    // One a moment after `decided` arrived late and is as good.
    if (decided - at <= Reach) near = true;
  }
  if (!near) return false;
  if (ratioCount_ <= RiseBlocks) return true;
  double played = 0;
  for (size_t k = 0; k < KeptBlocks && k < levelCount_; ++k) {
    const size_t j = (levelCount_ - 1 - k) % KeptBlocks;
    if (decided - levelTimes_[j] <= Reach) played = std::max(played, levels_[j]);
  }
  double heard = 0;
  for (size_t k = 0; k < HeardBlocks && k < heardCount_; ++k) heard = std::max(heard, heard_[k]);
  return heard <= Margin * std::exp(coupling_) * played;
}

bool ReferenceOnsets::Sounding(Clock::time_point now) const {
  return audible_ != Clock::time_point{} && now - audible_ <= std::chrono::milliseconds(50);
}

}  // namespace vorple::listen
