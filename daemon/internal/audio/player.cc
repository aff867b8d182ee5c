#include "daemon/internal/audio/player.h"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "base/thread_annotations.h"
#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/output.h"
#include "daemon/internal/audio/player_internal.h"
#include "daemon/internal/audio/sleep_watch.h"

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
// player stays silent for good.
void openOutput(int rate, const internal::OutputOpener& open, bool device) {
  OutputSpec spec;
  if (base::Status s = open(rate, &spec); !s.ok()) {
    base::Log("audio: " + s.message());
    return;
  }
  obtainedSpec = spec;
  mixer = new Mixer(static_cast<size_t>(spec.samples));
  speakerInitOK.store(true);
  if (!device) return;
  StartOutput(mixer);
  deviceRunning = true;
  // Without the system's sleep notices the output still works; it is only
  // not stopped before a sleep.
  if (base::Status w = WatchSystemSleep({SuspendOutput, ResumeOutput}); !w.ok()) {
    base::Log("audio: " + w.message());
  }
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
  if (!loaded.empty() && loaded.front().path == paths.front()) {
    openOutput(loaded.front().sound.rate, open, device);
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
  if (!speakerInitOK.load()) {
    return base::Status::Error(base::Code::Unavailable, "failed to init speaker");
  }
  return {};
}

}  // namespace

base::Status Init(const EmbeddedFS& embeddedFS) { return initWith(embeddedFS, OpenOutput, true); }

void SelectSound(const std::string& name) {
  base::MutexLock lock(&mu);
  if (buffers.find(name) != buffers.end()) currentSound = name;
}

void PlayHitSound() {
  if (!speakerInitOK.load()) return;
  const Sound* sound = nullptr;
  {
    // buffers no longer changes after Init; the lock is for currentSound.
    base::MutexLock lock(&mu);
    auto it = buffers.find(currentSound);
    if (it == buffers.end()) return;
    sound = &it->second;
  }
  mixer->Add(sound);
  if (deviceRunning) WakeOutput();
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

size_t PlayingForTesting() { return mixer == nullptr ? 0 : mixer->Playing(); }

void ResetForTesting() {
  if (deviceRunning) CloseOutputForTesting();
  deviceRunning = false;
  speakerInitOK.store(false);
  delete mixer;
  mixer = nullptr;
  obtainedSpec = OutputSpec{};
  buffers.clear();
  base::MutexLock lock(&mu);
  currentSound.clear();
}

}  // namespace internal
}  // namespace vorple::audio
