// The listener over a capture stream this test drives in place of the sound
// server's: what it reports as hits when slaps reach the microphone close
// to each other or to a jolt of the accelerometer.
#include "daemon/internal/listen/listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

#include "daemon/internal/audio/own_sound.h"
#include "daemon/internal/listen/capture.h"
#include "daemon/internal/listen/impact_detector.h"
#include "daemon/internal/listen/reference_onsets.h"
#include "daemon/internal/sensor/hit_gate.h"

namespace vorple::listen {
namespace {

using namespace std::chrono_literals;

// The capture the listener opens: it keeps the listener's callbacks for the
// test to hand samples to, and reads the output's monitor when the test
// says so.
std::mutex captureMu;
std::condition_variable captureCv;
FramesFn captureFrames;
FramesFn captureReference;
bool captureWithReference = false;
// Run as the listener closes the capture, with its lock let go: a "config"
// that arrives just then.
std::function<void()> whileClosing;

// Hands `samples` to the listener in the 10 ms fragments a sound server
// delivers, as fast as the test runs: far quicker than they would arrive.
// The same fragments of `playing` go to the reference first, as what the
// output played, and silence where it ends, as a monitor streams.
void hear(const std::vector<int16_t>& samples, const std::vector<int16_t>* playing = nullptr) {
  std::unique_lock lock(captureMu);
  ASSERT_TRUE(captureCv.wait_for(lock, 10s, [] { return captureFrames != nullptr; }))
      << "the listener never opened the capture";
  constexpr size_t Fragment = SampleRate / 100;
  const std::vector<int16_t> silence(Fragment);
  for (size_t at = 0; at < samples.size(); at += Fragment) {
    const size_t n = std::min(Fragment, samples.size() - at);
    if (captureReference) {
      const bool played = playing != nullptr && at + n <= playing->size();
      captureReference(played ? playing->data() + at : silence.data(), n);
    }
    captureFrames(samples.data() + at, n);
  }
}

}  // namespace

base::Status OpenCapture(FramesFn frames, FramesFn reference, std::function<void()>,
                         bool* withReference) {
  std::lock_guard lock(captureMu);
  captureFrames = std::move(frames);
  captureReference = std::move(reference);
  *withReference = captureWithReference;
  captureCv.notify_all();
  return {};
}

void CloseCapture() {
  std::function<void()> during;
  {
    std::lock_guard lock(captureMu);
    captureFrames = nullptr;
    captureReference = nullptr;
    during = std::exchange(whileClosing, nullptr);
    captureCv.notify_all();
  }
  if (during) during();
}

namespace {

std::atomic<int> hits{0};

// The hits reported within a moment of the last samples heard: each runs
// on a thread of its own, started before the samples' callback returned.
int hitsSoon() {
  std::this_thread::sleep_for(300ms);
  return hits.exchange(0);
}

// `ms` of silence, or of a slap on the body: a 120 Hz thump at 0.6 of full
// scale, dying away within 50 ms.
std::vector<int16_t> quiet(int ms) { return std::vector<int16_t>(SampleRate * ms / 1000); }
std::vector<int16_t> slap() {
  std::vector<int16_t> s(SampleRate / 20);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / SampleRate;
    s[i] = static_cast<int16_t>(0.6 * 32767 * std::exp(-t / 0.012) *
                                std::sin(2 * std::numbers::pi * 120 * t));
  }
  return s;
}

// Turns listening off and waits until the capture is closed.
void stopListening() {
  Configure(false, false, 0.5);
  std::unique_lock lock(captureMu);
  EXPECT_TRUE(captureCv.wait_for(lock, 10s, [] { return captureFrames == nullptr; }));
}

TEST(ListenerTest, MicrophoneHitsShareTheDeadTimeWithTheAccelerometer) {
  Start([](double) { ++hits; }, nullptr, nullptr);
  Configure(true, false, 0.5);
  struct Case {
    const char* what;
    bool joltFirst;  // the accelerometer's detector accepted a hit just before
    int slaps;       // heard 100 ms apart
    int hits;
  };
  const Case cases[] = {
      {"one slap", false, 1, 1},
      {"a slap the accelerometer reported first", true, 1, 0},
      {"two slaps 100 ms apart", false, 2, 1},
  };
  for (const Case& c : cases) {
    sensor::ResetHitGateForTesting();
    hear(quiet(300));
    if (c.joltFirst) {
      ASSERT_TRUE(sensor::TryAcceptHit(std::chrono::steady_clock::now()));
    }
    for (int i = 0; i < c.slaps; ++i) {
      hear(slap());
      hear(quiet(50));
    }
    EXPECT_EQ(hitsSoon(), c.hits) << c.what;
  }
  // Done with the capture before the process ends and takes it down.
  stopListening();
}

// With no monitor to read, the daemon's own sound, and the room's echo of
// it for a moment after, is all that the microphone is taken to hear.
TEST(ListenerTest, WithoutTheReferenceNothingDuringOrJustAfterTheOwnSoundCounts) {
  Start([](double) { ++hits; }, nullptr, nullptr);
  {
    std::lock_guard lock(captureMu);
    captureWithReference = false;
  }
  Configure(true, false, 0.5);
  // The window the player marks holds the output's buffering too. Measured
  // on a sound long over, since the window never narrows.
  const auto marked = std::chrono::steady_clock::now() - 10s;
  audio::MarkSounding(-10s);
  const auto buffering = audio::SoundingUntil() - marked;
  struct Case {
    const char* what;
    std::chrono::milliseconds endsIn;  // the own sound ends this long after the slap
    int hits;
  };
  const Case cases[] = {
      {"a slap 300 ms after the own sound ended", -300ms, 1},
      // Well within the tail, so that a slow run does not pass its end.
      {"a slap 50 ms after the own sound ended", -50ms, 0},
      {"a slap while the own sound plays", 100ms, 0},
  };
  for (const Case& c : cases) {
    sensor::ResetHitGateForTesting();
    hear(quiet(300));
    audio::MarkSounding(c.endsIn - buffering);
    hear(slap());
    hear(quiet(50));
    EXPECT_EQ(hitsSoon(), c.hits) << c.what;
  }
  stopListening();
}

TEST(ListenerTest, WhatTheOutputPlaysExplainsOnlyTheSlapsItMade) {
  Start([](double) { ++hits; }, nullptr, nullptr);
  {
    std::lock_guard lock(captureMu);
    captureWithReference = true;
  }
  Configure(true, false, 0.5);
  std::vector<int16_t> hum(SampleRate / 2);
  for (size_t i = 0; i < hum.size(); ++i) {
    hum[i] =
        static_cast<int16_t>(0.3 * 32767 * std::sin(2 * std::numbers::pi * 300 * i / SampleRate));
  }
  // A dense sound, as speech or busy music is: a short 150 Hz burst every
  // 25 ms, each an onset, so the playback always has one just before.
  std::vector<int16_t> bursts(SampleRate / 2);
  for (size_t i = 0; i < bursts.size(); ++i) {
    const size_t in = i % (SampleRate / 40);
    if (in < SampleRate / 200) {
      bursts[i] = static_cast<int16_t>(0.5 * 32767 *
                                       std::sin(2 * std::numbers::pi * 150 * in / SampleRate));
    }
  }
  const std::vector<int16_t> thump = slap();
  // What the microphone hears of a sound the speakers play: `share` of it,
  // under whatever else it hears.
  auto under = [](std::vector<int16_t> heard, const std::vector<int16_t>& played, int share) {
    for (size_t i = 0; i < heard.size() && i < played.size(); ++i) heard[i] += played[i] / share;
    return heard;
  };
  struct Case {
    const char* what;
    const std::vector<int16_t>* playing;  // what the output plays as the microphone hears the slap
    int share;                            // and the microphone hears 1/share of it (0: nothing)
    bool slapped;                         // and a slap on the body
    int hits;
    // The daemon's own sound plays for this long from the case's start
    // (0: it plays none); the reference shows it only as `playing`.
    std::chrono::milliseconds own = 0ms;
  };
  const Case cases[] = {
      {"a slap, nothing playing", nullptr, 0, true, 1},
      {"the output's own thump through the microphone", &thump, 0, true, 0},
      {"a slap while a sound that started long before plays on", &hum, 0, true, 1},
      // Only 15 dB above the hum: out of the room's quiet it would need 35.
      {"a slap over a sound the speakers play into the room", &hum, 4, true, 1},
      // Every burst is an onset at the microphone too, each explained.
      {"a dense sound through the microphone as loud as played", &bursts, 1, false, 0},
      {"a slap over a dense sound the speakers play into the room", &bursts, 4, true, 1},
      // The daemon plays to another output than the one whose monitor is
      // read: the echo of its own sound (the slap here) is nothing the
      // reference explains, and each hit would set off another.
      {"its own sound's echo, the reference hearing none of it", nullptr, 0, true, 0, 50ms},
      {"a slap while the daemon's own long sound plays on", &hum, 0, true, 1, 400ms},
  };
  for (const Case& c : cases) {
    sensor::ResetHitGateForTesting();
    // Each own sound out of the quiet that follows the last one.
    std::this_thread::sleep_until(audio::SoundingUntil() + ReferenceOnsets::Reach);
    if (c.own != 0ms) audio::MarkSounding(c.own);
    auto heard = [&c, &under](std::vector<int16_t> s) {
      return c.share != 0 ? under(std::move(s), *c.playing, c.share) : s;
    };
    if (c.playing == &hum || c.playing == &bursts) {
      hear(heard(quiet(300)), c.playing);  // its onset, well before the slap
      std::this_thread::sleep_for(ReferenceOnsets::Reach + 50ms);
    }
    hear(heard(quiet(300)), c.playing);
    hear(heard(c.slapped ? slap() : quiet(50)), c.playing);
    hear(quiet(50));
    EXPECT_EQ(hitsSoon(), c.hits) << c.what;
  }
  std::this_thread::sleep_until(audio::SoundingUntil() + ReferenceOnsets::Reach);
  stopListening();
}

// Calibration with the microphone switched off: the capture opens only
// for it, three slaps heard one by one make a profile and end it (the
// capture closes again), no hit comes of them; a calibration that hears
// nothing ends after CalibrationTimeout of the microphone's samples; and a
// "config" with the profile then finds the same slap.
TEST(ListenerTest, CalibrationLearnsThreeSlapsAndEnds) {
  std::mutex mu;
  std::vector<CalibrationReport> reports;
  auto take = [&] {
    std::lock_guard lock(mu);
    return std::exchange(reports, {});
  };
  Start([](double) { ++hits; }, nullptr, nullptr,
        [&](const CalibrationReport& r) {
          std::lock_guard lock(mu);
          reports.push_back(r);
        });
  Configure(false, false, 0.5);
  Calibrate(true);
  for (int i = 0; i < 3; ++i) {
    hear(quiet(300));
    hear(slap());
    hear(quiet(700));
  }
  std::vector<CalibrationReport> got = take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, CalibrationReport::Kind::slapHeard);
  EXPECT_EQ(got[0].slaps, 1);
  EXPECT_EQ(got[1].slaps, 2);
  EXPECT_EQ(got[2].kind, CalibrationReport::Kind::learnt);
  ASSERT_TRUE(got[2].profile);
  EXPECT_EQ(hitsSoon(), 0) << "a slap heard while calibrating is no hit";
  {
    std::unique_lock lock(captureMu);
    EXPECT_TRUE(captureCv.wait_for(lock, 10s, [] { return captureFrames == nullptr; }))
        << "the capture stayed open after the calibration";
  }
  const SlapProfile profile = *got[2].profile;

  Calibrate(true);
  hear(quiet(static_cast<int>(CalibrationTimeout.count()) * 1000 + 100));
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, CalibrationReport::Kind::nothingHeard);

  sensor::ResetHitGateForTesting();
  Configure(true, false, 0.5, profile);
  hear(quiet(300));
  hear(slap());
  hear(quiet(50));
  EXPECT_EQ(hitsSoon(), 1);
  stopListening();
}

// Listening turned off and at once on again (a pause and its undo, say):
// the "config" that turns it on lands while the listener is still closing
// the capture, and it must open the capture again rather than wait for a
// later change that may never come.
TEST(ListenerTest, ListeningTurnedBackOnWhileTheCaptureClosesOpensItAgain) {
  Start([](double) { ++hits; }, nullptr, nullptr);
  Configure(true, false, 0.5);
  hear(quiet(100));
  {
    std::lock_guard lock(captureMu);
    whileClosing = [] { Configure(true, false, 0.5); };
  }
  Configure(true, true, 0.5);
  {
    std::unique_lock lock(captureMu);
    ASSERT_TRUE(captureCv.wait_for(lock, 10s, [] { return !whileClosing; }))
        << "the listener never closed the capture";
  }
  sensor::ResetHitGateForTesting();
  hear(quiet(300));
  hear(slap());
  hear(quiet(50));
  EXPECT_EQ(hitsSoon(), 1);
  stopListening();
}

}  // namespace
}  // namespace vorple::listen
