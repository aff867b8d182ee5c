// The own-sound window: until when the daemon's own hit sound may still
// reach a microphone, so that the listener does not take it for a slap.
// The player widens the window with each sound it starts. Any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OWN_SOUND_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OWN_SOUND_H_

#include <chrono>

namespace vorple::audio {

// The end of the last sound started, plus the output's buffering (the epoch
// when none was).
std::chrono::steady_clock::time_point SoundingUntil();

// Widens the window to the end of a sound of `length` starting now (never
// narrows it).
void MarkSounding(std::chrono::nanoseconds length);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OWN_SOUND_H_
