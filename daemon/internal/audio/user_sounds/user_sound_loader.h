// The player's loader thread of user sounds: one request at a time, the
// newest wins; a finished load goes into the cache (user_sound_cache.h)
// unless a later selection made it stale.
//
// For the player's own files only. RequestUserSound may be called from any
// thread; the rest from the thread that runs the player's setup and reset.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_LOADER_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_LOADER_H_

#include <cstdint>
#include <functional>
#include <string>

namespace vorple::audio::detail {

void SetUserFolder(std::string folder, std::function<void(const std::string&)> onLoadFailed);
bool HasUserFolder();
// Asks the loader for `name` for the selection numbered `gen`.
void RequestUserSound(const std::string& name, uint64_t gen);
// Returns once the loader has nothing pending.
void WaitForLoader();
// Forgets the folder and the failure handler (the loader must be idle).
void ResetLoader();

}  // namespace vorple::audio::detail

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_LOADER_H_
