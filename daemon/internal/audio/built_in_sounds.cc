// Init: the compiled-in sounds, decoded and converted once, and the output
// opened at the first one's rate.
#include <utility>
#include <vector>

#include "base/log.h"
#include "daemon/internal/audio/player.h"
#include "daemon/internal/audio/player_state.h"
#include "daemon/internal/system/sleep_watch.h"

namespace vorple::audio {
namespace detail {
namespace {

constexpr char Pattern[] = "sounds/*.wav";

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
// player stays silent for good, and the output's error is returned. An
// output still waiting for its sound server takes hits already and plays
// once the server is there. Sets *connected to whether it is connected now.
base::Status openOutput(int rate, const internal::OutputOpener& open, bool device,
                        bool* connected) {
  OutputSpec spec;
  if (base::Status s = open(rate, &spec); !s.ok()) {
    base::Log("audio: " + s.message());
    return s;
  }
  obtainedSpec = spec;
  mixer = new Mixer(static_cast<size_t>(spec.samples));
  speakerInitOK.store(true);
  *connected = spec.connected;
  if (!device) return {};
  StartOutput(mixer);
  deviceRunning = true;
  // Without the system's sleep notices the output still works; it is only
  // not stopped before a sleep.
  if (base::Status w = system::WatchSystemSleep({SuspendOutput, ResumeOutput}); !w.ok()) {
    base::Log("audio: " + w.message());
  }
  return {};
}

}  // namespace

base::Status InitWith(const EmbeddedFS& fs, const internal::OutputOpener& open, bool device) {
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
  base::Status opened;
  if (!loaded.empty() && loaded.front().path == paths.front()) {
    opened = openOutput(loaded.front().sound.rate, open, device, &connected);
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
    return base::Status::Error(base::Code::Unavailable, "failed to init speaker", opened);
  }
  return {};
}

}  // namespace detail

base::Status Init(const EmbeddedFS& embeddedFS) {
  return detail::InitWith(embeddedFS, OpenOutput, true);
}

namespace internal {

base::Status InitWithOpenerForTesting(const EmbeddedFS& embeddedFS, const OutputOpener& open) {
  return detail::InitWith(embeddedFS, open, false);
}

base::Status OpenWithoutDeviceForTesting(int rate, OutputSpec* obtained) {
  *obtained = StreamSpec(rate);
  return {};
}

}  // namespace internal
}  // namespace vorple::audio
