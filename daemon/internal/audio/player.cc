#include "daemon/internal/audio/player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/output.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/internal/audio/sleep_watch.h"
#include "daemon/internal/audio/user_sounds.h"

namespace vorple::audio {
namespace {

constexpr char Pattern[] = "sounds/*.wav";

// The player's state lives on the heap and is never freed: the output's thread
// keeps reading the sounds and the mixer until the process is gone, after
// static destructors have run.
std::map<std::string, Sound, std::less<>>& buffers = *new std::map<std::string, Sound, std::less<>>;
base::Mutex& mu = *new base::Mutex;
std::string& currentSound GUARDED_BY(mu) = *new std::string;
std::atomic<bool> speakerInitOK{false};
OutputSpec obtainedSpec;
Mixer* mixer = nullptr;                  // exists once the output is open
std::atomic<bool> deviceRunning{false};  // a real output, not a test's

// Levels of later hits.
std::atomic<bool> dynamicsOn{false};
std::atomic<double> dynamicsThreshold{0.5};

// The user's sounds that are loaded, by wire name. An entry is freed only
// after it left the map under `mu` and the mixer forgot it: PlayHitSound
// holds `mu` from lookup to Add, so no cursor can start over it afterwards.
struct UserEntry {
  std::unique_ptr<UserSound> sound;
  uint64_t lastUsed = 0;
  size_t lastPlayed = SIZE_MAX;  // index into sound->sounds, for packs
};
std::map<std::string, UserEntry, std::less<>>& userSounds GUARDED_BY(mu) =
    *new std::map<std::string, UserEntry, std::less<>>;
uint64_t useClock GUARDED_BY(mu) = 0;
std::minstd_rand& packRandom GUARDED_BY(mu) = *new std::minstd_rand(std::random_device{}());

// The loader: one request at a time, the newest wins. Every SelectSound
// bumps selectGen, so a load finished after a later selection is dropped.
std::string& userFolder = *new std::string;  // set before the loader starts
std::function<void(const std::string&)>& onUserLoadFailed =
    *new std::function<void(const std::string&)>;
std::atomic<uint64_t> selectGen{0};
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

// When the last sound started ends at the speaker: its length plus the
// output's buffering. Read by the microphone's listener, which must not
// take the daemon's own sound for a slap.
std::atomic<int64_t> soundingUntilNs{0};

void markSounding(const Sound& sound) {
  if (sound.rate <= 0) return;
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::nanoseconds(int64_t{1000000000} *
                                            static_cast<int64_t>(sound.frames) / sound.rate) +
                   std::chrono::milliseconds(40);
  const int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
  int64_t seen = soundingUntilNs.load(std::memory_order_relaxed);
  while (seen < ns && !soundingUntilNs.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
  }
}

struct LoadedSound {
  std::string path;
  Sound sound;
};

// Decodes every listed file; one that cannot be opened or decoded is
// skipped with a log line.
std::vector<LoadedSound> loadSounds(const EmbeddedFS& fs, const std::vector<std::string>& paths) {
  std::vector<LoadedSound> loaded;
  for (const std::string& path : paths) {
    EmbeddedFS::Bytes bytes;
    if (base::Status s = fs.Open(path, &bytes); !s.ok()) {
      base::Log("audio: skipping " + path + ": " + s.message());
      continue;
    }
    Sound sound;
    if (base::Status s = DecodeWav(bytes, &sound); !s.ok()) {
      base::Log("audio: skipping " + path + ": " + s.message());
      continue;
    }
    loaded.push_back({path, std::move(sound)});
  }
  return loaded;
}

// Opens the output at `rate` and puts the mixer behind it; on failure the
// player stays silent for good. An output still waiting for its sound
// server takes hits already and plays once the server is there. Returns
// whether the output is connected now.
bool openOutput(int rate, const internal::OutputOpener& open, bool device) {
  OutputSpec spec;
  if (base::Status s = open(rate, &spec); !s.ok()) {
    base::Log("audio: " + s.message());
    return false;
  }
  obtainedSpec = spec;
  mixer = new Mixer(static_cast<size_t>(spec.samples));
  speakerInitOK.store(true);
  if (!device) return spec.connected;
  StartOutput(mixer);
  deviceRunning = true;
  // Without the system's sleep notices the output still works; it is only
  // not stopped before a sleep.
  if (base::Status w = WatchSystemSleep({SuspendOutput, ResumeOutput}); !w.ok()) {
    base::Log("audio: " + w.message());
  }
  return spec.connected;
}

base::Status initWith(const EmbeddedFS& fs, const internal::OutputOpener& open, bool device) {
  std::vector<std::string> paths;
  base::Status listed = fs.Glob(Pattern, &paths);
  if (!listed.ok()) {
    return base::Status::Wrap(base::Code::NotFound, "no wav files found in sounds folder", listed);
  }
  if (paths.empty()) {
    return base::Status::Error(
        base::Code::NotFound,
        "no wav files found in sounds folder: no file matches " + base::Quote(Pattern));
  }
  std::vector<LoadedSound> loaded = loadSounds(fs, paths);
  // Only the first listed file sets the output's rate; if it would not
  // decode, the player stays silent for good.
  bool connected = false;
  if (!loaded.empty() && loaded.front().path == paths.front()) {
    connected = openOutput(loaded.front().sound.rate, open, device);
  }
  for (LoadedSound& l : loaded) {
    // Converted once here so that a hit only adds a cursor and every sound
    // plays at its recorded speed whatever the output's rate.
    if (speakerInitOK.load() && (l.sound.rate != obtainedSpec.rate || l.sound.channels != 2)) {
      Sound converted;
      if (base::Status s = ConvertSound(l.sound, obtainedSpec.rate, &converted); !s.ok()) {
        base::Log("audio: skipping " + l.path + ": " + s.message());
        continue;
      }
      l.sound = std::move(converted);
    }
    std::string name = l.path.substr(l.path.rfind('/') + 1);
    name.resize(name.size() - 4);  // ".wav"
    buffers.insert_or_assign(name, std::move(l.sound));
    base::MutexLock lock(&mu);
    if (currentSound.empty()) currentSound = name;
  }
  if (!speakerInitOK.load() || !connected) {
    return base::Status::Error(base::Code::Unavailable, "failed to init speaker");
  }
  return {};
}

// One file of a user sound; for a pack a random one other than the last.
const Sound* pickUserSound(UserEntry* e) REQUIRES(mu) {
  const size_t n = e->sound->sounds.size();
  size_t i = 0;
  if (n >= 2) {
    i = std::uniform_int_distribution<size_t>(0, n - 2)(packRandom);
    if (e->lastPlayed < n && i >= e->lastPlayed) ++i;  // skips the last one
  }
  e->lastPlayed = i;
  return &e->sound->sounds[i];
}

bool isReservedName(std::string_view name) {
  return name == "default" || buffers.find(name) != buffers.end();
}

// Makes a loaded user sound current and keeps all of them within the
// budget by evicting the least recently used others. Returns what left
// the map; the caller frees it once the mixer forgot it.
std::vector<std::unique_ptr<UserSound>> installUserSound(const std::string& name,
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
      if (it->first != name &&
          (oldest == userSounds.end() || it->second.lastUsed < oldest->second.lastUsed)) {
        oldest = it;
      }
    }
    if (total <= MaxLoadedUserBytes || oldest == userSounds.end()) break;
    gone.push_back(std::move(oldest->second.sound));
    userSounds.erase(oldest);
  }
  return gone;
}

// The loader thread's own: the files of each name that could not be used,
// by their signature, so an unchanged broken file is not decoded again (nor
// logged, which for each settings change would flood the log, and some
// decoders leak a little on each damaged file). Bounded: past the bound it
// starts again, and a forgotten file is only tried once more.
constexpr size_t MaxFailuresKept = 256;
std::map<std::string, std::string, std::less<>>& failedSignatures =
    *new std::map<std::string, std::string, std::less<>>;

void reportLoadFailure(const std::string& name) {
  if (onUserLoadFailed) onUserLoadFailed(name);
}

// Loads the user sound `name` for the selection numbered `gen` and makes it
// current, unless a later selection came first. `repeats`: the selection
// before it was the same name.
void loadUserSound(const std::string& name, uint64_t gen, bool repeats) {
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
    if (auto it = userSounds.find(name); it != userSounds.end()) {
      cached = it->second.sound->signature;
    }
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
    if (unchanged && userSounds.find(name) == userSounds.end()) return;
    gone = installUserSound(name, unchanged ? nullptr : std::move(loaded));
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

base::Status Init(const EmbeddedFS& embeddedFS) { return initWith(embeddedFS, OpenOutput, true); }

void StartUserSounds(std::string folder, std::function<void(const std::string&)> onLoadFailed) {
  userFolder = std::move(folder);
  onUserLoadFailed = std::move(onLoadFailed);
}

void SelectSound(const std::string& name) {
  const uint64_t gen = ++selectGen;
  if (buffers.find(name) != buffers.end()) {
    base::MutexLock lock(&mu);
    currentSound = name;
    return;
  }
  // A user sound is converted to the output's rate, so none plays without
  // an output.
  if (userFolder.empty() || !speakerInitOK.load() || !IsPlainSoundName(name)) return;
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

double DynamicsGain(double magnitude, double threshold) {
  if (!(threshold > 0) || !(magnitude > threshold)) return threshold > 0 ? 0.35 : 1.0;
  // log4(m/t): 0 at the threshold, 1 at four times it.
  const double x = std::log(magnitude / threshold) / std::log(4.0);
  return std::clamp(0.35 + 0.65 * x, 0.35, 1.0);
}

void SetLevels(double volume, bool dynamics, double threshold) {
  if (mixer != nullptr) mixer->SetVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0)));
  dynamicsOn.store(dynamics);
  dynamicsThreshold.store(threshold);
}

void PlayHitSound(double magnitude) {
  if (!speakerInitOK.load()) return;
  const float gain = dynamicsOn.load()
                         ? static_cast<float>(DynamicsGain(magnitude, dynamicsThreshold.load()))
                         : 1.0f;
  {
    // Held through Add: a user sound is freed only after it left the map
    // under this lock and the mixer forgot it.
    base::MutexLock lock(&mu);
    const Sound* sound = nullptr;
    if (auto it = buffers.find(currentSound); it != buffers.end()) {
      sound = &it->second;
    } else if (auto u = userSounds.find(currentSound); u != userSounds.end()) {
      sound = pickUserSound(&u->second);
    }
    if (sound == nullptr) return;
    mixer->Add(sound, gain);
    markSounding(*sound);
  }
  if (deviceRunning) WakeOutput();
}

std::chrono::steady_clock::time_point SoundingUntil() {
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(soundingUntilNs.load(std::memory_order_relaxed)));
}

namespace internal {

base::Status InitWithOpenerForTesting(const EmbeddedFS& embeddedFS, const OutputOpener& open) {
  return initWith(embeddedFS, open, false);
}

base::Status OpenWithoutDeviceForTesting(int rate, OutputSpec* obtained) {
  *obtained = StreamSpec(rate);
  return {};
}

std::string CurrentSoundForTesting() {
  base::MutexLock lock(&mu);
  return currentSound;
}

bool SpeakerInitOKForTesting() { return speakerInitOK.load(); }

OutputSpec ObtainedSpecForTesting() { return obtainedSpec; }

const Sound* FindSoundForTesting(std::string_view name) {
  auto it = buffers.find(name);
  return it == buffers.end() ? nullptr : &it->second;
}

void MixBlockForTesting(int16_t* out, size_t frames) { mixer->Mix(out, frames); }

void WaitForLoaderForTesting() {
  base::MutexLock lock(&loadMu);
  while (pendingGen != 0 || loaderBusy) waitForLoadSignal();
}

size_t PlayingForTesting() { return mixer == nullptr ? 0 : mixer->Playing(); }

void ResetForTesting() {
  if (deviceRunning) CloseOutputForTesting();
  deviceRunning = false;
  speakerInitOK.store(false);
  delete mixer;
  mixer = nullptr;
  obtainedSpec = OutputSpec{};
  WaitForLoaderForTesting();
  failedSignatures.clear();
  {
    base::MutexLock lock(&loadMu);
    lastRequested.clear();
    lastRequestedGen = 0;
  }
  userFolder.clear();
  onUserLoadFailed = nullptr;
  dynamicsOn.store(false);
  buffers.clear();
  base::MutexLock lock(&mu);
  userSounds.clear();
  currentSound.clear();
}

}  // namespace internal
}  // namespace vorple::audio
