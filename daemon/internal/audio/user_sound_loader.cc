// The loader thread of the user's sounds: started by the first selection of
// one, it decodes the newest request off the main thread and installs it
// unless a later selection came first.
#include <thread>
#include <utility>

#include "base/log.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_state.h"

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
bool loaderStarted GUARDED_BY(loadMu) = false;
bool loaderBusy GUARDED_BY(loadMu) = false;

// loadCv waits on loadMu; the analysis cannot tie the condition variable's
// own pointer to that mutex, so the wait is vouched for here.
void waitForLoadSignal() REQUIRES(loadMu) NO_THREAD_SAFETY_ANALYSIS { loadCv.Wait(); }

bool isReservedName(std::string_view name) {
  return name == "default" || buffers.find(name) != buffers.end();
}

// Loads the user sound `name` for the selection numbered `gen` and makes it
// current, unless a later selection came first.
void loadUserSound(const std::string& name, uint64_t gen) {
  std::string cached;
  {
    base::MutexLock lock(&mu);
    cached = CachedSignature(name);
  }
  auto loaded = std::make_unique<UserSound>();
  bool unchanged = false;
  base::Status s = LoadUserSound(userFolder, name, isReservedName, obtainedSpec.rate, cached,
                                 loaded.get(), &unchanged);
  if (!s.ok()) {
    if (s.code() == base::Code::NotFound) return;  // not a sound of ours: ignored
    base::Log("audio: cannot use sound " + base::Quote(name) + ": " + s.message());
    if (onUserLoadFailed) onUserLoadFailed(name);
    return;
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
    {
      base::MutexLock lock(&loadMu);
      while (pendingGen == 0) waitForLoadSignal();
      name = std::move(pendingName);
      gen = pendingGen;
      pendingGen = 0;
      loaderBusy = true;
    }
    if (gen == selectGen.load()) loadUserSound(name, gen);  // else superseded while it waited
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
  if (!loaderStarted) {
    loaderStarted = true;
    std::thread(loaderLoop).detach();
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
}

}  // namespace detail

void StartUserSounds(std::string folder, std::function<void(const std::string&)> onLoadFailed) {
  detail::SetUserFolder(std::move(folder), std::move(onLoadFailed));
}

namespace internal {
void WaitForLoaderForTesting() { detail::WaitForLoader(); }
}  // namespace internal

}  // namespace vorple::audio
