// The hit sound player's module-level state and the calls between its
// files: player.cc (hits, levels, selection), built_in_sounds.cc (Init: the
// compiled-in sounds and the output), user_sound_cache.cc (the user sounds
// kept decoded) and user_sound_loader.cc (the loader thread).
//
// For the player's own files only. The state lives on the heap and is never
// freed: the output's thread keeps reading the sounds and the mixer until
// the process is gone, after static destructors have run. Which thread may
// touch what is said at each item and in player.h.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_STATE_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_STATE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/mutex.h"
#include "base/status.h"
#include "base/thread_annotations.h"
#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/internal/audio/sound.h"
#include "daemon/internal/audio/user_sounds/user_sounds.h"
#include "daemon/sounds/embedded_fs.h"

namespace vorple::audio::detail {

// The compiled-in sounds by name; filled by Init, read-only afterwards.
extern std::map<std::string, Sound, std::less<>>& buffers;
// Guards the current sound and the user sounds' cache.
extern base::Mutex& mu;
extern std::string& currentSound GUARDED_BY(mu);
extern std::atomic<bool> speakerInitOK;
extern OutputSpec obtainedSpec;          // set by Init
extern Mixer* mixer;                     // exists once the output is open
extern std::atomic<bool> deviceRunning;  // a real output, not a test's
// Bumped by every SelectSound, so a load finished after a later selection
// is dropped.
extern std::atomic<uint64_t> selectGen;

// built_in_sounds.cc: loads the compiled-in sounds and opens the output
// through `open` (a real device when `device`).
base::Status InitWith(const EmbeddedFS& fs, const internal::OutputOpener& open, bool device);

// user_sound_cache.cc: the loaded user sounds, by wire name, within
// MaxLoadedUserBytes. An entry is freed only after it left the cache under
// `mu` and the mixer forgot it: PlayHitSound holds `mu` from lookup to Add,
// so no cursor can start over it afterwards.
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

// user_sound_loader.cc: one request at a time on the loader thread, the
// newest wins.
void SetUserFolder(std::string folder, std::function<void(const std::string&)> onLoadFailed);
bool HasUserFolder();
// Asks the loader for `name` for the selection numbered `gen`.
void RequestUserSound(const std::string& name, uint64_t gen);
// Returns once the loader has nothing pending.
void WaitForLoader();
// Forgets the folder and the failure handler (the loader must be idle).
void ResetLoader();

}  // namespace vorple::audio::detail

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_STATE_H_
