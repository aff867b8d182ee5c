// Test seams of the hit sound player: its state, an Init that takes the
// output opener as a parameter (so tests can run the player without a
// device, or with one that refuses), and the mixer's block function.
//
// For tests only. Call them from the test's main thread, except
// MixBlockForTesting, which may run concurrently with PlayHitSound.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_INTERNAL_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/sound.h"
#include "daemon/sounds/embedded_fs.h"

namespace vorple::audio::internal {

// Opens an output at `rate` and fills *obtained, or fails.
using OutputOpener = std::function<base::Status(int rate, OutputSpec* obtained)>;

// Init with `open` in place of the device. When `open` succeeds no device
// runs: blocks are pulled only through MixBlockForTesting.
base::Status InitWithOpenerForTesting(const EmbeddedFS& embeddedFS, const OutputOpener& open);

// An opener granting exactly what is asked, as a device would: stereo
// signed 16-bit at `rate` with half the total buffering per block.
base::Status OpenWithoutDeviceForTesting(int rate, OutputSpec* obtained);

std::string CurrentSoundForTesting();
bool SpeakerInitOKForTesting();
OutputSpec ObtainedSpecForTesting();
// The loaded sound named `name`, or nullptr.
const Sound* FindSoundForTesting(std::string_view name);
// Pulls one block from the player's mixer (requires an open output).
void MixBlockForTesting(int16_t* out, size_t frames);
// The number of playing cursors (0 when the output is closed).
size_t PlayingForTesting();
// Makes the output's next pull of a block wait `ms` first (requires an
// open output).
void StallNextBlockForTesting(int64_t ms);
// Returns once the user-sound loader has nothing pending.
void WaitForLoaderForTesting();
// Runs `hook` on the loader thread at the start of each load (empty: none),
// so a test can make a load throw as running out of memory would.
void SetLoadHookForTesting(std::function<void()> hook);

// Closes any device and forgets every sound, so Init may run again.
void ResetForTesting();

}  // namespace vorple::audio::internal

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_INTERNAL_H_
