// The user sounds kept decoded: the least recently used go first once they
// pass the budget, and a pack never plays the same file twice in a row.
#include "daemon/internal/audio/user_sounds/user_sound_cache.h"

#include <random>

#include "daemon/internal/audio/player_state.h"

namespace vorple::audio::detail {
namespace {

struct UserEntry {
  std::unique_ptr<UserSound> sound;
  uint64_t lastUsed = 0;
  // SIZE_MAX is no valid index, so it stands for nothing played since the sound was installed.
  size_t lastPlayed = SIZE_MAX;  // index into sound->sounds, for packs
};
std::map<std::string, UserEntry, std::less<>>& userSounds GUARDED_BY(mu) =
    *new std::map<std::string, UserEntry, std::less<>>;
uint64_t useClock GUARDED_BY(mu) = 0;
std::minstd_rand& packRandom GUARDED_BY(mu) = *new std::minstd_rand(std::random_device{}());

}  // namespace

const Sound* PickUserSound(std::string_view name) REQUIRES(mu) {
  auto it = userSounds.find(name);
  if (it == userSounds.end()) return nullptr;
  UserEntry* e = &it->second;
  const size_t n = e->sound->sounds.size();
  size_t i = 0;
  if (n >= 2) {
    // Draws from one value fewer than there are files, then shifts past the last one played, which
    // keeps the other files equally likely. With n = 3 and lastPlayed = 1, a draw of 0 stays 0 and
    // a draw of 1 becomes 2.
    i = std::uniform_int_distribution<size_t>(0, n - 2)(packRandom);
    if (e->lastPlayed < n && i >= e->lastPlayed) ++i;  // skips the last one
  }
  e->lastPlayed = i;
  return &e->sound->sounds[i];
}

std::string CachedSignature(std::string_view name) REQUIRES(mu) {
  auto it = userSounds.find(name);
  return it == userSounds.end() ? std::string() : it->second.sound->signature;
}

bool IsCached(std::string_view name) REQUIRES(mu) {
  return userSounds.find(name) != userSounds.end();
}

// A null `loaded` needs `name` to be cached already: operator[] would otherwise add an entry
// without a sound, and the loop below reads the bytes of each one.
std::vector<std::unique_ptr<UserSound>> InstallUserSound(const std::string& name,
                                                         std::unique_ptr<UserSound> loaded)
    REQUIRES(mu) {
  std::vector<std::unique_ptr<UserSound>> gone;
  UserEntry& entry = userSounds[name];
  if (loaded) {
    if (entry.sound) gone.push_back(std::move(entry.sound));
    entry.sound = std::move(loaded);
    entry.lastPlayed = SIZE_MAX;
  }
  entry.lastUsed = ++useClock;
  currentSound = name;
  for (;;) {
    size_t total = 0;
    auto oldest = userSounds.end();
    for (auto it = userSounds.begin(); it != userSounds.end(); ++it) {
      total += it->second.sound->bytes;
      // The sound just made current is no candidate, so it stays even when it alone exceeds the
      // budget; the loop then ends for want of an `oldest`.
      if (it->first != name &&
          (oldest == userSounds.end() || it->second.lastUsed < oldest->second.lastUsed)) {
        oldest = it;
      }
    }
    if (total <= protocol::MaxLoadedUserBytes || oldest == userSounds.end()) break;
    // Moved out before the erase, because the mixer may still be playing from these samples.
    gone.push_back(std::move(oldest->second.sound));
    userSounds.erase(oldest);
  }
  return gone;
}

// Frees the sounds at once instead of handing them back, so the mixer must have let go of them
// before.
void ForgetUserSounds() REQUIRES(mu) { userSounds.clear(); }

}  // namespace vorple::audio::detail
