// The echo canceller on a playback the microphone hears back a moment
// later, as the speakers of a laptop sound into its microphone: what is
// left of the echo once the filter has learnt it, and of a slap over it.
#include "daemon/internal/listen/echo_canceller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "daemon/internal/listen/impact_detector.h"

namespace vorple::listen {
namespace {

std::vector<int16_t> cleaned;
void keep(const int16_t* samples, size_t n) { cleaned.insert(cleaned.end(), samples, samples + n); }

double meanSquare(const std::vector<int16_t>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum / static_cast<double>(to - from);
}

TEST(EchoCancellerTest, TakesOutThePlaybacksEchoAndLeavesASlap) {
  constexpr size_t Length = SampleRate * 4;
  // Speech-like playback: bursts of noise at changing pitch, an onset every
  // 60 ms.
  std::vector<int16_t> played(Length);
  unsigned seed = 7;
  for (size_t i = 0; i < Length; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double noise = static_cast<double>((seed >> 16) & 0x7fff) / 16384.0 - 1.0;
    const double envelope = std::exp(-static_cast<double>(i % 960) / 200.0);
    played[i] = static_cast<int16_t>(12000 * envelope * noise);
  }
  // The slap: a 120 Hz thump dying within 50 ms, 3.5 s in.
  constexpr size_t SlapAt = SampleRate * 7 / 2;
  std::vector<int16_t> thump(SampleRate / 20);
  for (size_t i = 0; i < thump.size(); ++i) {
    const double t = static_cast<double>(i) / SampleRate;
    thump[i] = static_cast<int16_t>(8000 * std::exp(-t / 0.012) *
                                    std::sin(2 * std::numbers::pi * 120 * t));
  }
  struct Case {
    const char* what;
    int delayMs;  // the echo comes back this late, at half the level
    bool slapped;
  };
  const Case cases[] = {
      {"an echo 20 ms late", 20, false},
      {"an echo 120 ms late", 120, false},
      {"a slap over an echo 20 ms late", 20, true},
  };
  for (const Case& c : cases) {
    EchoCanceller canceller;
    cleaned.clear();
    const size_t delay = static_cast<size_t>(SampleRate * c.delayMs / 1000);
    std::vector<int16_t> heard(Length);
    for (size_t i = delay; i < Length; ++i) heard[i] = static_cast<int16_t>(played[i - delay] / 2);
    if (c.slapped) {
      for (size_t i = 0; i < thump.size(); ++i) heard[SlapAt + i] += thump[i];
    }
    // In 10 ms fragments, the reference's first, as the capture hands them.
    constexpr size_t Fragment = SampleRate / 100;
    for (size_t at = 0; at < Length; at += Fragment) {
      canceller.FeedReference(played.data() + at, Fragment);
      canceller.FeedMicrophone(heard.data() + at, Fragment, keep);
    }
    ASSERT_GE(cleaned.size(), SlapAt + thump.size()) << c.what;
    // The last second before the slap, once the filter has learnt the echo.
    const double echo = meanSquare(heard, SlapAt - SampleRate, SlapAt);
    const double left = meanSquare(cleaned, SlapAt - SampleRate, SlapAt);
    EXPECT_LT(left, echo / 4) << c.what;  // 6 dB down at least
    if (c.slapped) {
      const double slap = meanSquare(heard, SlapAt, SlapAt + thump.size());
      const double kept = meanSquare(cleaned, SlapAt, SlapAt + thump.size());
      EXPECT_GT(kept, slap / 4) << c.what;  // within 6 dB
    }
  }
}

}  // namespace
}  // namespace vorple::listen
