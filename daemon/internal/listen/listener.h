// The listener: hears slaps through the default audio input while the user
// wants it ("microphone" true in the last "config") and detection is not
// paused, and reports each through the hit callback, sharing the
// accelerometer's dead time (sensor::TryAcceptHit).
//
// The capture stream exists only while listening; it is opened and closed
// on the listener's own thread, so a slow sound server never holds up the
// command loop. When the input cannot be opened, or is lost and not back
// within 5 s, `onUnavailable` runs once; the next "config" that asks for the
// microphone tries again, and a new failure is reported again only after
// listening was turned off in between or had worked. When a later try
// opens it while that report still stands, `onAvailable` runs once, so the
// app can take its warning back.
//
// A slap that what the machine plays explains is not reported: the
// speakers are a few centimetres from the microphone. The capture reads
// the output's monitor as the reference (ReferenceOnsets), whose echo an
// EchoCanceller takes out of the microphone first; where it cannot,
// nothing heard while the daemon's own sound plays, or within OwnSoundTail
// after it, counts. A reference that heard nothing of the daemon's own
// sound reads some other output: then nothing heard while that sound
// plays, or within ReferenceOnsets::Reach after it, counts, so that the
// sound's echo never sets off the next hit.
//
// Calibration learns this laptop's slap from three of them (SlapLearner):
// while it runs the capture is open even with the microphone switched off,
// nothing heard is a hit, and each slap heard, each one too faint, and the
// end (a profile learnt, or nothing heard for CalibrationTimeout) is
// reported. The profile goes back to the app, which sends it with every
// "config"; the detector then takes what matches it.
//
// Threads: Start, Configure and Calibrate from the daemon's main thread.
// The callbacks run on other threads: onHit on a new thread per hit (as the
// detector's), onUnavailable and onAvailable on the listener's thread,
// onCalibration on the capture's.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_LISTENER_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_LISTENER_H_

#include <chrono>
#include <functional>
#include <optional>

#include "daemon/internal/listen/impact_detector.h"

namespace vorple::listen {

// Without the reference: how long after the daemon's own sound the
// microphone still hears it (the server's capture latency and the room's
// echo).
inline constexpr std::chrono::milliseconds OwnSoundTail{150};

// How long a lost input may take to come back before it counts as
// unavailable.
inline constexpr std::chrono::seconds LossGrace{5};

// How long a calibration waits for a slap before it ends with nothing heard,
// counted in the microphone's samples.
inline constexpr std::chrono::seconds CalibrationTimeout{20};

// What a calibration heard.
struct CalibrationReport {
  enum class Kind { slapHeard, tooQuiet, nothingHeard, learnt } kind;
  int slaps = 0;                       // taken so far
  std::optional<SlapProfile> profile;  // with learnt
};
using CalibrationFn = std::function<void(const CalibrationReport&)>;

// Receives a hit's strength in the accelerometer's terms: the sensitivity
// times how far the peak passed its threshold, so a hit's sound follows
// its strength alike from either source.
using HitFn = std::function<void(double magnitude)>;

// Sets the callbacks; nothing is opened and no thread starts until a
// Configure asks to listen. Call once, before Configure.
void Start(HitFn onHit, std::function<void()> onUnavailable, std::function<void()> onAvailable,
           CalibrationFn onCalibration = nullptr);

// Applies one "config": listens while `microphone` and not `paused`, with
// the peak threshold of `sensitivity` (see PeakThreshold), and with this
// laptop's slap profile when the app has one.
void Configure(bool microphone, bool paused, double sensitivity,
               std::optional<SlapProfile> profile = std::nullopt);

// Starts a calibration anew (`on`) or cancels the one running. It does not
// run while detection is paused.
void Calibrate(bool on);

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_LISTENER_H_
