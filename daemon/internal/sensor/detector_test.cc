#include "daemon/internal/sensor/detector.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/internal/sensor/detector_internal.h"
#include "daemon/internal/sensor/detector_test_util.h"
#include "daemon/internal/sensor/hit_gate.h"

namespace vorple::sensor {
namespace {

using namespace std::chrono_literals;
using motion::shm::RingBuffer;

constexpr int32_t One = 65536;  // one sample unit in raw counts

// Drives the detector through a real ring with the sensor reader replaced
// by a stub, a hand-moved clock, and a callback that records magnitudes.
class DetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test's clock starts again from zero.
    ResetHitGateForTesting();
    internal::SetReaderForTesting([](const motion::sensor::Config&) { return base::Status(); });
    internal::SetClockForTesting(
        [this] { return Clock::time_point(std::chrono::milliseconds(now_ms_.load())); });
    internal::SetPrimingHookForTesting([this](RingBuffer* r) {
      for (const auto& s : priming_) r->WriteSample(s[0], s[1], s[2]);
    });
  }
  void TearDown() override {
    Stop();
    internal::SetReaderForTesting(nullptr);
    internal::SetClockForTesting(nullptr);
    internal::SetPrimingHookForTesting(nullptr);
  }

  // Starts with `threshold`; the priming batch holds `priming` (at least one
  // sample, so detection proper begins at once).
  void startPrimed(double threshold, std::vector<std::array<int32_t, 3>> priming = {{0, 0, 0}}) {
    priming_ = std::move(priming);
    ASSERT_TRUE(Start(threshold, [this](double m) {
                  std::lock_guard lock(mu_);
                  hits_.push_back(m);
                }).ok());
    settle();
  }

  // Writes samples (raw counts) and waits until the detection thread has
  // finished a whole batch after them, then lets hit threads run.
  void Write(std::vector<std::array<int32_t, 3>> samples) {
    RingBuffer* r = internal::RingForTesting();
    ASSERT_NE(r, nullptr);
    for (const auto& s : samples) r->WriteSample(s[0], s[1], s[2]);
    settle();
  }

  void settle() {
    uint64_t start = internal::BatchesForTesting();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (internal::BatchesForTesting() < start + 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(internal::BatchesForTesting(), start + 2) << "detection thread stalled";
  }

  // The recorded hits once `want` have arrived (or the deadline passed);
  // then a short grace period catches hits that should not exist.
  std::vector<double> awaitHits(size_t want) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (hits_.size() >= want || std::chrono::steady_clock::now() > deadline) break;
      }
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(30ms);
    std::lock_guard lock(mu_);
    return hits_;
  }

  void advance(std::chrono::milliseconds d) { now_ms_ += d.count(); }

  std::atomic<int64_t> now_ms_{1'000'000};
  std::vector<std::array<int32_t, 3>> priming_;
  std::mutex mu_;
  std::vector<double> hits_;
};

TEST_F(DetectorTest, ThresholdIsStrictAndMagnitudeIsTheChange) {
  struct Case {
    const char* name;
    double threshold;
    std::array<int32_t, 3> from, to;
    bool hit;
    double magnitude;
  } cases[] = {
      {"exactly the threshold", 0.5, {0, 0, 0}, {One / 2, 0, 0}, false, 0},
      {"one count more", 0.5, {0, 0, 0}, {One / 2 + 1, 0, 0}, true, (One / 2 + 1) / 65536.0},
      {"vector change", 0.5, {0, 0, One}, {One * 3 / 4, One, One}, true, 1.25},
      {"gravity and tilt cancel", 0.5, {One / 10, 0, One}, {One / 10, 0, One}, false, 0},
      {"zero threshold, no change", 0.0, {5, 5, 5}, {5, 5, 5}, false, 0},
      {"zero threshold, one count", 0.0, {5, 5, 5}, {5, 5, 6}, true, 1 / 65536.0},
      {"negative threshold, no change", -1.0, {5, 5, 5}, {5, 5, 5}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startPrimed(c.threshold, {c.from});
    Write({c.to});
    std::vector<double> hits = awaitHits(c.hit ? 1 : 0);
    if (c.hit) {
      EXPECT_EQ(hits.size(), 1u);
      if (!hits.empty()) {
        EXPECT_DOUBLE_EQ(hits[0], c.magnitude);
      }
    } else {
      EXPECT_TRUE(hits.empty());
    }
    Stop();
    hits_.clear();
    advance(1s);
  }
}

TEST_F(DetectorTest, DeadTimeIsStrictlyMoreThan200ms) {
  startPrimed(0.5);
  Write({{One, 0, 0}});  // hit at t
  advance(100ms);
  Write({{0, 0, 0}});  // qualifies, but inside the dead time
  advance(100ms);
  Write({{One, 0, 0}});  // exactly 200 ms after the hit: still dead
  EXPECT_EQ(awaitHits(1).size(), 1u) << "hit at exactly 200 ms";
  advance(50ms);
  Write({{0, 0, 0}});  // 250 ms: a second hit
  EXPECT_EQ(awaitHits(2).size(), 2u);
}

// A jolt refused because the microphone's hit came first starts no dead
// time of its own: only accepted hits count, whichever source had them.
TEST_F(DetectorTest, AJoltRefusedByTheSharedDeadTimeLeavesNoDeadTimeBehind) {
  startPrimed(0.5);
  ASSERT_TRUE(TryAcceptHit(Clock::time_point(std::chrono::milliseconds(now_ms_.load()))));
  advance(100ms);
  Write({{One, 0, 0}});  // inside the microphone hit's dead time: refused
  EXPECT_TRUE(awaitHits(0).empty());
  advance(150ms);  // 250 ms after the accepted hit, 150 after the refused jolt
  Write({{0, 0, 0}});
  EXPECT_EQ(awaitHits(1).size(), 1u);
}

TEST_F(DetectorTest, OneHitPerBatchFromItsFirstQualifyingSample) {
  startPrimed(0.5);
  Write({{0, 0, One / 4}, {0, 0, One * 2}, {0, 0, 0}, {0, 0, One * 3}});
  std::vector<double> hits = awaitHits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_DOUBLE_EQ(hits[0], 1.75);
}

TEST_F(DetectorTest, PrimingBatchIsNeverTested) {
  startPrimed(0.5, {{0, 0, 0}, {One * 4, 0, 0}, {0, 0, 0}, {One * 4, One, 0}});
  Write({{One * 4, One, 0}});  // compared with the last priming sample: no change
  EXPECT_TRUE(awaitHits(0).empty());
}

TEST_F(DetectorTest, PauseKeepsComparingAndKeepsTheDeadTime) {
  startPrimed(0.5);
  Write({{One, 0, 0}});  // hit #1 at t
  UpdateConfig(0.5, true);
  advance(50ms);
  Write({{0, 0, 0}});    // jolt while paused: never reported
  Write({{0, One, 0}});  // another one
  UpdateConfig(0.5, false);
  advance(100ms);        // t + 150 ms
  Write({{0, One, 0}});  // same as the paused sample: no change at all
  Write({{0, 0, 0}});    // qualifies, but only 150 ms after hit #1
  advance(60ms);         // t + 210 ms
  Write({{One, 0, 0}});  // hit #2
  std::vector<double> hits = awaitHits(2);
  EXPECT_EQ(hits.size(), 2u);
}

TEST_F(DetectorTest, PreviousSampleMovesOnWhilePaused) {
  startPrimed(0.5);
  Write({{One, 0, 0}});  // hit #1
  UpdateConfig(0.5, true);
  Write({{0, One, 0}});  // the laptop comes to rest elsewhere while paused
  advance(300ms);        // well past the dead time
  UpdateConfig(0.5, false);
  Write({{0, One, 0}});  // the same resting value: no change since the last sample
  EXPECT_EQ(awaitHits(1).size(), 1u);
}

TEST_F(DetectorTest, ConfigChangesApplyToLaterSamples) {
  startPrimed(0.5);
  UpdateConfig(2.0, false);
  Write({{One, 0, 0}});  // 1.0 is below 2.0
  advance(1s);
  UpdateConfig(0.9, false);
  Write({{0, 0, 0}});  // 1.0 is above 0.9
  std::vector<double> hits = awaitHits(1);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_DOUBLE_EQ(hits[0], 1.0);
}

TEST_F(DetectorTest, StartWhileRunningChangesNothing) {
  startPrimed(0.5);
  std::atomic<int> other{0};
  EXPECT_TRUE(Start(5.0, [&other](double) { other++; }).ok());
  Write({{One, 0, 0}});  // 1.0: a hit at 0.5, none at 5.0
  EXPECT_EQ(awaitHits(1).size(), 1u);
  EXPECT_EQ(other.load(), 0);
}

// Without an accelerometer nothing comes into the ring, so the detector
// looks at it a few times a second instead of a hundred: on a laptop that
// only listens, the idle cost is the microphone's. Samples that come after
// all are still judged.
TEST_F(DetectorTest, WithoutASensorTheRingIsLookedAtRarely) {
  internal::SetReaderForTesting([](const motion::sensor::Config& cfg) {
    if (cfg.SensorNotFound) cfg.SensorNotFound();
    return base::Status();
  });
  static std::atomic<int> reported{0};
  reported = 0;
  priming_ = {{0, 0, 0}};
  ASSERT_TRUE(Start(
                  0.5,
                  [this](double m) {
                    std::lock_guard lock(mu_);
                    hits_.push_back(m);
                  },
                  [] { reported++; })
                  .ok());
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (reported == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(reported, 1);
  settle();
  const uint64_t before = internal::BatchesForTesting();
  std::this_thread::sleep_for(1s);
  EXPECT_LE(internal::BatchesForTesting() - before, 10u) << "about 100 at the usual pace";
  Write({{One, 0, 0}});
  EXPECT_EQ(awaitHits(1).size(), 1u);
}

TEST(DetectorFailureTest, ReaderFailureIsLoggedOnce) {
  static std::atomic<bool> returned{false};
  internal::SetReaderForTesting([](const motion::sensor::Config&) {
    returned = true;
    return base::Status::Wrap(
        base::Code::Unavailable, "waking SPU drivers",
        base::Status::Error(base::Code::Platform, "IOServiceGetMatchingServices returned -5"));
  });
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(Start(0.5, [](double) {}).ok());
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!returned && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);  // the log line follows the return on the reader's thread
  Stop();
  std::string err = ::testing::internal::GetCapturedStderr();
  internal::SetReaderForTesting(nullptr);
  EXPECT_NE(
      err.find(
          " Sensor failed to run: waking SPU drivers: IOServiceGetMatchingServices returned -5\n"),
      std::string::npos)
      << err;
  EXPECT_EQ(err.find("Sensor failed", err.find("Sensor failed") + 1), std::string::npos);
}

// The motion sensor reader runs once per process and cannot be stopped; Stop
// detaches it from the ring for good. A second Start would run a detector
// that never gets a sample, so it is refused, and creates nothing.
TEST(DetectorFailureTest, StartAfterStopIsRefusedOnceTheReaderRan) {
  EXPECT_IN_CHILD([]() -> std::string {
    unsetenv("QUIMBLE_SPU_REPORTS");  // the real reader, with no sensor at all
    internal::SetReaderForTesting(nullptr);
    if (!Start(0.5, [](double) {}).ok()) return "the first Start failed";
    Stop();
    base::Status again = Start(0.5, [](double) {});
    if (again.ok()) return "Start after Stop succeeded";
    if (!again.Is(base::Code::Unavailable)) return "wrong kind: " + again.ToString();
    if (internal::RingForTesting() != nullptr || ringObjectExists()) return "a ring was made";
    Stop();  // harmless
    return "";
  });
}

}  // namespace
}  // namespace vorple::sensor
