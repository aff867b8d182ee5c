#include "daemon/internal/listen/listener.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "daemon/internal/audio/own_sound.h"
#include "daemon/internal/listen/capture.h"
#include "daemon/internal/listen/echo_canceller.h"
#include "daemon/internal/listen/impact_detector.h"
#include "daemon/internal/listen/reference_onsets.h"
#include "daemon/internal/listen/slap_profile.h"
#include "daemon/internal/sensor/hit_gate.h"
#include "protocol/facts.h"

namespace vorple::listen {
namespace {

using Clock = std::chrono::steady_clock;

HitFn onHitFn;
std::function<void()> onUnavailableFn;
std::function<void()> onAvailableFn;
CalibrationFn onCalibrationFn;

// What the main thread wants, for the listener's thread.
base::Mutex mu;
base::CondVar& cv = *new base::CondVar(&mu);

// cv waits on mu; the analysis cannot tie the condition variable's own
// pointer to that mutex, so the waits are vouched for here.
void waitForChange() REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS { cv.Wait(); }
void waitForChangeUntil(Clock::time_point deadline) REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
  cv.WaitUntil(deadline);
}
bool wantMicrophone GUARDED_BY(mu) = false;
bool wantPaused GUARDED_BY(mu) = false;
bool retry GUARDED_BY(mu) = false;  // a "config" asked for the microphone
// onUnavailable ran since listening last worked or was last turned off.
bool reported GUARDED_BY(mu) = false;
bool lostFlag GUARDED_BY(mu) = false;
bool threadStarted GUARDED_BY(mu) = false;
bool wantCalibrating GUARDED_BY(mu) = false;
std::optional<SlapProfile> wantProfile GUARDED_BY(mu);
// Bumped for each change of the profile and each calibration started, so
// the capture's thread takes them up at its next fragment.
std::atomic<uint64_t> profileGeneration{0};
std::atomic<uint64_t> calibrationGeneration{0};
std::atomic<bool> calibrating{false};

// Read by the capture's thread for each fragment.
std::atomic<double> peakThreshold{PeakThreshold(protocol::DefaultSensitivity)};
std::atomic<double> sensitivity{protocol::DefaultSensitivity};

// The capture thread's: made anew for each stream.
std::unique_ptr<ImpactDetector> detector;
std::unique_ptr<ReferenceOnsets> playback;
std::unique_ptr<EchoCanceller> canceller;
// Whether the capture reads what the output plays; set by the listener's
// thread once the capture opened.
std::atomic<bool> withReference{false};
// The capture thread's: the calibration running, and the generations last
// taken up.
std::unique_ptr<SlapLearner> learner;
uint64_t detectorFed = 0;        // samples fed to the detector since it was made
uint64_t samplesSinceHeard = 0;  // heard since the calibration started or last took a slap
uint64_t profileSeen = 0;
uint64_t calibrationSeen = 0;

void considerForCalibration(const OnsetFeatures& f, void*) {
  if (learner && learner->Consider(f)) detector->TakeAsBlow();
}

// Ends the calibration from the capture's thread, so the capture closes
// when only the calibration had it open.
void endCalibration() {
  calibrating.store(false);
  learner.reset();
  base::MutexLock lock(&mu);
  wantCalibrating = false;
  cv.Signal();
}

void report(CalibrationReport r) {
  if (onCalibrationFn) onCalibrationFn(r);
}

// Takes up a new profile or calibration, before the detector hears the
// next samples.
void takeUpChanges() {
  if (const uint64_t g = profileGeneration.load(); g != profileSeen) {
    profileSeen = g;
    base::MutexLock lock(&mu);
    detector->SetProfile(wantProfile);
  }
  if (const uint64_t g = calibrationGeneration.load(); g != calibrationSeen) {
    calibrationSeen = g;
    learner = calibrating.load() ? std::make_unique<SlapLearner>(detectorFed) : nullptr;
    samplesSinceHeard = 0;
  }
}

// While calibrating, hands the samples the detector just heard to the
// learner. Returns whether a calibration runs.
bool calibrate(const int16_t* samples, size_t n) {
  if (!calibrating.load() || !learner) return false;
  samplesSinceHeard += n;
  switch (learner->Feed(samples, n)) {
    case SlapLearner::Heard::slap:
      samplesSinceHeard = 0;
      if (std::optional<SlapProfile> p = learner->Profile()) {
        report({CalibrationReport::Kind::learnt, learner->Count(), p});
        endCalibration();
        return true;
      }
      report({CalibrationReport::Kind::slapHeard, learner->Count(), std::nullopt});
      break;
    case SlapLearner::Heard::tooQuiet:
      report({CalibrationReport::Kind::tooQuiet, learner->Count(), std::nullopt});
      break;
    case SlapLearner::Heard::nothing:
      if (samplesSinceHeard >= static_cast<uint64_t>(CalibrationTimeout.count()) * SampleRate) {
        report({CalibrationReport::Kind::nothingHeard, learner->Count(), std::nullopt});
        endCalibration();
      }
      break;
  }
  return true;
}

// The daemon's own sound as the capture's thread last saw it: the end of
// its window, and when the window last opened after being shut.
Clock::time_point ownUntil;
Clock::time_point ownSince;

// Whether `now` falls within the daemon's own sound or `after` it.
bool ownSoundWithin(Clock::time_point now, Clock::duration after) { return now < ownUntil + after; }

// Whether the machine's own sound explains a slap heard `now`. With the
// reference, only an onset of the playback just before, loud enough to
// have made it, does, so a slap while a long sound plays still counts;
// without it, nothing heard while the daemon's own sound plays, or shortly
// after, counts.
//
// A reference that heard nothing at all of the daemon's own sound while it
// plays reads another output than the one the daemon plays to (the
// default changed under it, or its monitor went and none opened yet): it
// cannot tell the own sound's echo from a slap, and each hit's sound would
// set off the next. Then nothing heard while the own sound plays, or as
// long after as the reference could have explained (Reach), counts, so
// that one slap gives one hit even so. The few milliseconds before the
// window was seen to open count as within it, since the capture's thread
// sees it open only as a fragment arrives.
bool playbackExplains(Clock::time_point now) {
  if (!withReference.load(std::memory_order_relaxed)) return ownSoundWithin(now, OwnSoundTail);
  if (playback->Explains(now)) return true;
  return ownSoundWithin(now, ReferenceOnsets::Reach) &&
         !playback->AudibleSince(ownSince - std::chrono::milliseconds(20));
}

// Follows the player's window, once per fragment of the microphone.
void watchOwnSound(Clock::time_point now) {
  const Clock::time_point until = audio::SoundingUntil();
  if (until == ownUntil) return;
  if (!ownSoundWithin(now, ReferenceOnsets::Reach)) ownSince = now;
  ownUntil = until;
}

void onReference(const int16_t* samples, size_t n) {
  playback->Feed(samples, n, Clock::now());
  canceller->FeedReference(samples, n);
}

// What the microphone heard, the echo of the reference taken out.
void heard(const int16_t* samples, size_t n) {
  const double threshold = peakThreshold.load(std::memory_order_relaxed);
  detector->SetPlaybackSounding(withReference.load(std::memory_order_relaxed) &&
                                playback->Sounding(Clock::now()));
  takeUpChanges();
  std::optional<double> peak = detector->Feed(samples, n, threshold);
  detectorFed += n;
  // What a calibration hears is no hit.
  if (calibrate(samples, n) || !peak) return;
  const Clock::time_point now = Clock::now();
  if (playbackExplains(now)) return;
  if (!sensor::TryAcceptHit(now)) return;
  const double magnitude = sensitivity.load(std::memory_order_relaxed) * (*peak / threshold);
  try {
    std::thread([magnitude] { onHitFn(magnitude); }).detach();
  } catch (const std::system_error& e) {
    base::Log(std::string("hit task failed to start: ") + e.what());
  }
}

void onFrames(const int16_t* samples, size_t n) {
  watchOwnSound(Clock::now());
  if (withReference.load(std::memory_order_relaxed)) {
    // The playback's coupling to the microphone is learnt from what the
    // microphone really hears: learnt from the canceller's output, it came
    // out too low, and the residue of the own sound after a slap passed the
    // level check as a second slap.
    playback->FeedMicrophone(samples, n);
    canceller->FeedMicrophone(samples, n, heard);
  } else {
    heard(samples, n);
  }
}

void onLost() {
  base::MutexLock lock(&mu);
  lostFlag = true;
  cv.Signal();
}

// The listener's thread: opens and closes the stream as the wishes change.
void run() {
  bool open = false;
  bool gaveUp = false;  // the input failed; wait for a "config" to retry
  bool losing = false;  // lost, and trying to get it back since lostSince
  Clock::time_point lostSince;
  // Locked by hand: the lock is let go around every call into the capture,
  // whose callbacks take it.
  mu.Lock();
  for (;;) {
    if (lostFlag) {
      lostFlag = false;
      if (open) {
        mu.Unlock();
        CloseCapture();
        base::Log("Microphone lost");
        mu.Lock();
        open = false;
        if (!losing) {
          losing = true;
          lostSince = Clock::now();
        }
      }
    }
    if (retry) {
      retry = false;
      gaveUp = false;
    }
    const bool listen = (wantMicrophone || wantCalibrating) && !wantPaused;
    if (!listen) {
      losing = false;
      if (open) {
        mu.Unlock();
        CloseCapture();
        mu.Lock();
        open = false;
        // A "config" may have come while the lock was let go; its signal
        // found nobody waiting, so look at the wishes again before waiting.
        continue;
      }
      waitForChange();
      continue;
    }
    if (!open && !gaveUp) {
      mu.Unlock();
      detector = std::make_unique<ImpactDetector>();
      detectorFed = 0;
      detector->SetObserver(considerForCalibration, nullptr);
      // The new detector takes up the profile, and a calibration starts
      // over, with the capture's first fragment.
      profileSeen = profileGeneration.load() - 1;
      calibrationSeen = calibrationGeneration.load() - 1;
      playback = std::make_unique<ReferenceOnsets>();
      canceller = std::make_unique<EchoCanceller>();
      withReference.store(false);
      bool referenced = false;
      base::Status st = OpenCapture(onFrames, onReference, onLost, &referenced);
      withReference.store(referenced);
      mu.Lock();
      if (st.ok()) {
        open = true;
        losing = false;
        if (reported) {
          reported = false;
          mu.Unlock();
          if (onAvailableFn) onAvailableFn();
          mu.Lock();
        }
        continue;
      }
      if (losing && Clock::now() - lostSince < LossGrace) {
        waitForChangeUntil(Clock::now() + std::chrono::seconds(1));
        continue;
      }
      base::Log("Microphone unavailable: " + st.message());
      gaveUp = true;
      losing = false;
      if (!reported) {
        reported = true;
        mu.Unlock();
        if (onUnavailableFn) onUnavailableFn();
        mu.Lock();
      }
      continue;
    }
    waitForChange();
  }
}

}  // namespace

void Start(HitFn onHit, std::function<void()> onUnavailable, std::function<void()> onAvailable,
           CalibrationFn onCalibration) {
  onHitFn = std::move(onHit);
  onUnavailableFn = std::move(onUnavailable);
  onAvailableFn = std::move(onAvailable);
  onCalibrationFn = std::move(onCalibration);
}

namespace {

bool sameProfile(const std::optional<SlapProfile>& a, const std::optional<SlapProfile>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return a->peak == b->peak && a->lowShareMin == b->lowShareMin &&
         a->lowShareMax == b->lowShareMax && a->highShareMin == b->highShareMin &&
         a->highShareMax == b->highShareMax && a->decayDbMin == b->decayDbMin &&
         a->decayDbMax == b->decayDbMax && a->attackDbMin == b->attackDbMin;
}

void startThread() REQUIRES(mu) {
  if (threadStarted) return;
  // Runs until the process ends, which closes its stream.
  try {
    std::thread(run).detach();
    threadStarted = true;
  } catch (const std::system_error& e) {
    base::Log(std::string("listener failed to start: ") + e.what());
  }
}

}  // namespace

void Calibrate(bool on) {
  base::MutexLock lock(&mu);
  wantCalibrating = on;
  calibrating.store(on);
  calibrationGeneration.fetch_add(1);
  if (on) startThread();
  cv.Signal();
}

void Configure(bool microphone, bool paused, double sens, std::optional<SlapProfile> profile) {
  sensitivity.store(sens, std::memory_order_relaxed);
  peakThreshold.store(PeakThreshold(sens), std::memory_order_relaxed);
  base::MutexLock lock(&mu);
  if (!sameProfile(wantProfile, profile)) {
    wantProfile = profile;
    profileGeneration.fetch_add(1);
  }
  wantMicrophone = microphone;
  wantPaused = paused;
  if (microphone) retry = true;
  if (!microphone) reported = false;
  if (microphone) startThread();
  cv.Signal();
}

}  // namespace vorple::listen
