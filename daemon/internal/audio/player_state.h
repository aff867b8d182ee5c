// The hit sound player's module-level state, which its files share:
// player.cc (hits, levels, selection), built_in_sounds.cc (Init: the
// compiled-in sounds and the output, InitWith below), and the user sounds'
// cache and loader thread (user_sounds/user_sound_cache.h,
// user_sounds/user_sound_loader.h), each a unit with its own header.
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

}  // namespace vorple::audio::detail

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_PLAYER_STATE_H_
