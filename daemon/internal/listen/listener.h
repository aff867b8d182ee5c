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
// Threads: Start and Configure from the daemon's main thread. The
// callbacks run on other threads: onHit on a new thread per hit (as the
// detector's), onUnavailable and onAvailable on the listener's thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_LISTEN_LISTENER_H_
#define QUIMBLE_DAEMON_INTERNAL_LISTEN_LISTENER_H_

#include <chrono>
#include <functional>

namespace vorple::listen {

// Without the reference: how long after the daemon's own sound the
// microphone still hears it (the server's capture latency and the room's
// echo).
inline constexpr std::chrono::milliseconds OwnSoundTail{150};

// How long a lost input may take to come back before it counts as
// unavailable.
inline constexpr std::chrono::seconds LossGrace{5};

// Receives a hit's strength in the accelerometer's terms: the sensitivity
// times how far the peak passed its threshold, so a hit's sound follows
// its strength alike from either source.
using HitFn = std::function<void(double magnitude)>;

// Sets the callbacks; nothing is opened and no thread starts until a
// Configure asks to listen. Call once, before Configure.
void Start(HitFn onHit, std::function<void()> onUnavailable, std::function<void()> onAvailable);

// Applies one "config": listens while `microphone` and not `paused`, with
// the peak threshold of `sensitivity` (see PeakThreshold).
void Configure(bool microphone, bool paused, double sensitivity);

}  // namespace vorple::listen

#endif  // QUIMBLE_DAEMON_INTERNAL_LISTEN_LISTENER_H_
