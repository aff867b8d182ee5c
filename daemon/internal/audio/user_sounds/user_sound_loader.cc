// The loader thread of the user's sounds: started by the first selection of
// one, it decodes the newest request off the main thread and installs it
// unless a later selection came first.
#include "daemon/internal/audio/user_sounds/user_sound_loader.h"

#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_state.h"
#include "daemon/internal/audio/user_sounds/user_sound_cache.h"
#include "daemon/internal/audio/user_sounds/user_sound_files.h"

namespace vorple::audio {
namespace detail {
namespace {

std::string& userFolder = *new std::string;  // set before the loader starts
std::function<void(const std::string&)>& onUserLoadFailed =
    *new std::function<void(const std::string&)>;
base::Mutex& loadMu = *new base::Mutex;
base::CondVar& loadCv = *new base::CondVar(&loadMu);
std::string& pendingName GUARDED_BY(loadMu) = *new std::string;
uint64_t pendingGen GUARDED_BY(loadMu) = 0;
// Whether the pending request only repeats the selection before it: the app
// sends the chosen name with every change of a setting.
bool pendingRepeats GUARDED_BY(loadMu) = false;
std::string& lastRequested GUARDED_BY(loadMu) = *new std::string;
uint64_t lastRequestedGen GUARDED_BY(loadMu) = 0;
bool loaderStarted GUARDED_BY(loadMu) = false;
bool loaderBusy GUARDED_BY(loadMu) = false;

// loadCv waits on loadMu; the analysis cannot tie the condition variable's
// own pointer to that mutex, so the wait is vouched for here.
void waitForLoadSignal() REQUIRES(loadMu) NO_THREAD_SAFETY_ANALYSIS { loadCv.Wait(); }

bool isReservedName(std::string_view name) {
  return name == "default" || buffers.find(name) != buffers.end();
}

// The loader thread's own: the files of each name that could not be used,
// by their signature, so an unchanged broken file is not decoded again (nor
// logged, which for each settings change would flood the log, and some
// decoders leak a little on each damaged file). Bounded: past the bound it
// starts again, and a forgotten file is only tried once more.
constexpr size_t MaxFailuresKept = 256;
std::map<std::string, std::string, std::less<>>& failedSignatures =
    *new std::map<std::string, std::string, std::less<>>;

std::function<void()>& loadHook = *new std::function<void()>;  // tests only

void reportLoadFailure(const std::string& name) {
  if (onUserLoadFailed) onUserLoadFailed(name);
}

// Loads the user sound `name` for the selection numbered `gen` and makes it
// current, unless a later selection came first. `repeats`: the selection
// before it was the same name.
void loadUserSound(const std::string& name, uint64_t gen, bool repeats) {
  if (loadHook) loadHook();
  UserSoundFiles found;
  if (base::Status s = FindUserSound(userFolder, name, isReservedName, &found); !s.ok()) {
    if (s.code() == base::Code::NotFound) return;  // not a sound of ours: ignored
    base::Log("audio: cannot use sound " + base::Quote(name) + ": " + s.message());
    reportLoadFailure(name);
    return;
  }
  std::string cached;
  {
    base::MutexLock lock(&mu);
    cached = CachedSignature(name);
  }
  const bool unchanged = !cached.empty() && found.signature == cached;
  auto loaded = std::make_unique<UserSound>();
  if (!unchanged) {
    if (auto f = failedSignatures.find(name);
        f != failedSignatures.end() && f->second == found.signature) {
      // Told already; a new choice of it is told again, from memory.
      if (!repeats) reportLoadFailure(name);
      return;
    }
    if (base::Status s = ReadUserSound(userFolder, found, obtainedSpec.rate, loaded.get());
        !s.ok()) {
      base::Log("audio: cannot use sound " + base::Quote(name) + ": " + s.message());
      if (failedSignatures.size() >= MaxFailuresKept) failedSignatures.clear();
      failedSignatures[name] = found.signature;
      reportLoadFailure(name);
      return;
    }
    failedSignatures.erase(name);
    if (loaded->packFiles > loaded->sounds.size()) {
      base::Log("audio: pack " + base::Quote(name) + " plays its first " +
                std::to_string(loaded->sounds.size()) + " of " + std::to_string(loaded->packFiles) +
                " files");
    }
  }
  std::vector<std::unique_ptr<UserSound>> gone;
  {
    base::MutexLock lock(&mu);
    if (gen != selectGen.load()) return;
    // An unchanged sound may have been evicted since it was looked up; then
    // there is nothing to reuse and it is loaded again next time.
    if (unchanged && !IsCached(name)) return;
    gone = InstallUserSound(name, unchanged ? nullptr : std::move(loaded));
  }
  for (const auto& g : gone) mixer->Forget(g->sounds);
}

void loaderLoop() {
  for (;;) {
    std::string name;
    uint64_t gen = 0;
    bool repeats = false;
    {
      base::MutexLock lock(&loadMu);
      while (pendingGen == 0) waitForLoadSignal();
      name = std::move(pendingName);
      gen = pendingGen;
      repeats = pendingRepeats;
      pendingGen = 0;
      loaderBusy = true;
    }
    // The loader runs for the life of the process: a load that throws (out
    // of memory) fails that sound, not the daemon.
    try {
      if (gen == selectGen.load()) loadUserSound(name, gen, repeats);  // else superseded
    } catch (const std::exception& e) {
      base::Log("audio: cannot use sound " + base::Quote(name) + ": " + e.what());
      reportLoadFailure(name);
    }
    base::MutexLock lock(&loadMu);
    loaderBusy = false;
    loadCv.SignalAll();
  }
}

}  // namespace

void SetUserFolder(std::string folder, std::function<void(const std::string&)> onLoadFailed) {
  userFolder = std::move(folder);
  onUserLoadFailed = std::move(onLoadFailed);
}

bool HasUserFolder() { return !userFolder.empty(); }

void RequestUserSound(const std::string& name, uint64_t gen) {
  base::MutexLock lock(&loadMu);
  pendingName = name;
  pendingGen = gen;
  pendingRepeats = name == lastRequested && gen == lastRequestedGen + 1;
  lastRequested = name;
  lastRequestedGen = gen;
  if (!loaderStarted) {
    // Tried again with the next selection when the system has no thread
    // to spare now.
    try {
      std::thread(loaderLoop).detach();
      loaderStarted = true;
    } catch (const std::system_error& e) {
      base::Log(std::string("audio: the sound loader failed to start: ") + e.what());
      pendingGen = 0;
      return;
    }
  }
  loadCv.SignalAll();
}

void WaitForLoader() {
  base::MutexLock lock(&loadMu);
  while (pendingGen != 0 || loaderBusy) waitForLoadSignal();
}

void ResetLoader() {
  userFolder.clear();
  onUserLoadFailed = nullptr;
  failedSignatures.clear();
  loadHook = nullptr;
  base::MutexLock lock(&loadMu);
  lastRequested.clear();
  lastRequestedGen = 0;
}

}  // namespace detail

void StartUserSounds(std::string folder, std::function<void(const std::string&)> onLoadFailed) {
  detail::SetUserFolder(std::move(folder), std::move(onLoadFailed));
}

namespace internal {
void WaitForLoaderForTesting() { detail::WaitForLoader(); }
void SetLoadHookForTesting(std::function<void()> hook) {
  detail::WaitForLoader();
  detail::loadHook = std::move(hook);
}
}  // namespace internal

}  // namespace vorple::audio
