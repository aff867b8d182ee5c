// The hit sound player: decodes the compiled-in sounds once, opens the audio
// output once, and on each hit starts the current sound from its beginning,
// mixed over whatever is still playing.
//
// Init runs once, on the main thread, before any hit task exists.
// SelectSound runs on the main thread. PlayHitSound may be called from any
// number of threads at once; it never decodes or copies audio and returns
// without waiting for the sound.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_H_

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

// Makes `name` the sound of later hits if it is a loaded sound; any other
// name (the empty text and "default" included) is ignored.
void SelectSound(const std::string& name);

// Starts the current sound, unless the output is closed or nothing loaded.
void PlayHitSound();

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_H_
