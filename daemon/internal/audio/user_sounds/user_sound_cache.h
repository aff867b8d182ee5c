// The player's cache of user sounds kept decoded: the least recently used
// go first once they pass the budget, and a pack never plays the same file
// twice in a row.
//
// For the player's own files only. Every call requires the player's lock
// (`mu`, player_state.h), from any thread.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_CACHE_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_CACHE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"
#include "daemon/internal/audio/player_state.h"
#include "daemon/internal/audio/sound.h"
#include "daemon/internal/audio/user_sounds/user_sounds.h"

namespace vorple::audio::detail {

// The loaded user sounds, by wire name, within MaxLoadedUserBytes. An entry is freed only after it
// left the cache under `mu` and the mixer forgot it: PlayHitSound holds `mu` from lookup to Add, so
// no cursor can start over it afterwards.
//
// A file of the loaded user sound `name` to play (for a pack a random one
// other than the last), or nullptr when it is not loaded.
const Sound* PickUserSound(std::string_view name) REQUIRES(mu);
// The signature of the loaded sound `name`, or empty when it is not loaded.
std::string CachedSignature(std::string_view name) REQUIRES(mu);
bool IsCached(std::string_view name) REQUIRES(mu);
// Makes a loaded user sound current (`loaded` null: the cached one again)
// and evicts the least recently used others beyond the budget. Returns what
// left the cache; the caller frees it once the mixer forgot it.
std::vector<std::unique_ptr<UserSound>> InstallUserSound(const std::string& name,
                                                         std::unique_ptr<UserSound> loaded)
    REQUIRES(mu);
void ForgetUserSounds() REQUIRES(mu);

}  // namespace vorple::audio::detail

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_USER_SOUNDS_USER_SOUND_CACHE_H_
