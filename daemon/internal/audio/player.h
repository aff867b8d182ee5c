// The hit sound player: decodes the compiled-in sounds once, opens the audio
// output once, and on each hit starts the current sound from its beginning,
// mixed over whatever is still playing.
//
// The user's own sounds (see user_sounds.h) are decoded on a loader thread
// of the player's, so selecting one never makes the caller wait on a decode;
// until it is ready the previous sound stays current.
//
// Init and StartUserSounds run once, on the main thread, before any hit task
// exists. SelectSound and SetLevels run on the main thread. PlayHitSound may
// be called from any number of threads at once; it never decodes or copies
// audio and returns without waiting for the sound. The load-failure handler
// runs on the loader thread. Each sound started widens the own-sound window
// (own_sound.h).
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_H_

#include <functional>
#include <string>

#include "base/status.h"
#include "daemon/sounds/embedded_fs.h"

namespace vorple::audio {

// Loads every "sounds/*.wav" in `embeddedFS` (in lexical order; a file that
// cannot be opened or decoded is skipped) under its base name without
// ".wav", makes the first loaded sound current, and opens the output at the
// first listed file's rate. Each sound is converted once to the output's
// rate and to stereo, so sounds recorded at other rates play at their true
// speed.
//
// Errors: "no wav files found in sounds folder: ..." (NotFound) when listing
// fails or matches nothing, and then nothing is loaded; "failed to init
// speaker" (Unavailable) when the output did not open, because the first
// listed file would not decode or the device refused. In both cases every
// later PlayHitSound does nothing. "failed to init speaker" also when the
// sound server was not there yet: then the output keeps trying, and hits
// sound once it is.
base::Status Init(const EmbeddedFS& embeddedFS);

// Lets SelectSound find user sounds in `folder` (empty: none). The handler
// hears the name of each user sound that exists but could not be used.
void StartUserSounds(std::string folder, std::function<void(const std::string&)> onLoadFailed);

// Makes `name` the sound of later hits: a built-in sound at once; a user
// sound or pack once the loader has it (at once when it is loaded already
// and its files did not change). A name that is neither, the empty text and
// "default" included, changes nothing, and neither does a name with '/',
// '\', NUL or a leading '.'. Each call supersedes a load still pending.
void SelectSound(const std::string& name);

// The gain of a hit of `magnitude` when the detector's threshold is
// `threshold`, for louder sounds on harder slaps: logarithmic in
// magnitude/threshold, 0.35 just over the threshold, 1 at four times the
// threshold and above; 1 for any hit when the threshold is 0 or less.
double DynamicsGain(double magnitude, double threshold);

// The volume (clamped to 0..1) applies to every playing sound from the next
// block on; with `dynamics` each later hit also gets DynamicsGain of its
// magnitude over `threshold`.
void SetLevels(double volume, bool dynamics, double threshold);

// Starts the current sound (for a pack, one of its files at random, never
// the one played last when it has two or more), unless the output is closed
// or nothing loaded. `magnitude` is the hit's, in sample units.
void PlayHitSound(double magnitude = 0);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_H_
