/*
 * Turns a selection into a current name, and each hit into a playing sound in the mixer. A
 * built-in name takes effect at once; another plausible name goes to the loader with a generation
 * number. Each hit looks the name up afresh, built-in sounds first, and gives the mixer a pointer
 * rather than a copy, so the sound has to outlive its playing. Hit threads and the selecting
 * thread meet at mu for the name and at atomics for the levels.
 */
#include "daemon/internal/audio/player.h"

#include <algorithm>
#include <cmath>

#include "daemon/internal/audio/own_sound.h"
#include "daemon/internal/audio/player_state.h"
#include "daemon/internal/audio/user_sounds/user_sound_cache.h"
#include "daemon/internal/audio/user_sounds/user_sound_loader.h"
#include "protocol/facts.h"

namespace vorple::audio {
namespace detail {

std::map<std::string, Sound, std::less<>>& buffers = *new std::map<std::string, Sound, std::less<>>;
base::Mutex& mu = *new base::Mutex;
std::string& currentSound GUARDED_BY(mu) = *new std::string;
std::atomic<bool> speakerInitOK{false};
OutputSpec obtainedSpec;
Mixer* mixer = nullptr;
std::atomic<bool> deviceRunning{false};
std::atomic<uint64_t> selectGen{0};

}  // namespace detail

using namespace detail;

namespace {

// Levels of later hits.
std::atomic<bool> dynamicsOn{false};
std::atomic<double> dynamicsThreshold{protocol::DefaultSensitivity};

}  // namespace

void SelectSound(const std::string& name) {
  const uint64_t gen = ++selectGen;
  // buffers is read without mu because it does not change after Init; currentSound needs the lock,
  // as hit threads read it.
  if (buffers.find(name) != buffers.end()) {
    base::MutexLock lock(&mu);
    currentSound = name;
    return;
  }
  // A user sound is converted to the output's rate, so none plays without
  // an output.
  if (!HasUserFolder() || !speakerInitOK.load() || !protocol::IsPlainSoundName(name)) return;
  RequestUserSound(name, gen);
}

double DynamicsGain(double magnitude, double threshold) {
  // The comparisons are negated so that NaN stops here too: a NaN threshold gives 1, a NaN
  // magnitude 0.35.
  if (!(threshold > 0) || !(magnitude > threshold)) return threshold > 0 ? 0.35 : 1.0;
  // log4(m/t): 0 at the threshold, 1 at four times it.
  const double x = std::log(magnitude / threshold) / std::log(4.0);
  // At twice the threshold x is 0.5 and the gain 0.35 + 0.325 = 0.675; past four times the
  // threshold the clamp holds it at 1.
  return std::clamp(0.35 + 0.65 * x, 0.35, 1.0);
}

void SetLevels(double volume, bool dynamics, double threshold) {
  if (mixer != nullptr) mixer->SetVolume(static_cast<float>(std::clamp(volume, 0.0, 1.0)));
  dynamicsOn.store(dynamics);
  dynamicsThreshold.store(threshold);
}

void PlayHitSound(double magnitude) {
  // Also guards the mixer pointer, which is used below without a null check.
  if (!speakerInitOK.load()) return;
  const float gain = dynamicsOn.load()
                         ? static_cast<float>(DynamicsGain(magnitude, dynamicsThreshold.load()))
                         : 1.0f;
  {
    // Held through Add: a user sound is freed only after it left the cache
    // under this lock and the mixer forgot it.
    base::MutexLock lock(&mu);
    const Sound* sound = nullptr;
    if (auto it = buffers.find(currentSound); it != buffers.end()) {
      sound = &it->second;
    } else {
      sound = PickUserSound(currentSound);
    }
    if (sound == nullptr) return;
    mixer->Add(sound, gain);
    // The check avoids a division by zero. Multiplying before dividing keeps the fraction of a
    // second: 13824 frames at 44100 give 313469387 ns.
    if (sound->rate > 0) {
      MarkSounding(std::chrono::nanoseconds(int64_t{1000000000} *
                                            static_cast<int64_t>(sound->frames) / sound->rate));
    }
  }
  if (deviceRunning) WakeOutput();
}

namespace internal {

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

void StallNextBlockForTesting(int64_t ms) { mixer->StallNextMixForTesting(ms); }

void ResetForTesting() {
  // The device closes before the mixer it pulls from is deleted, and the mixer goes before the
  // sounds it points into.
  if (deviceRunning) CloseOutputForTesting();
  deviceRunning = false;
  speakerInitOK.store(false);
  delete mixer;
  mixer = nullptr;
  obtainedSpec = OutputSpec{};
  WaitForLoader();
  ResetLoader();
  dynamicsOn.store(false);
  buffers.clear();
  base::MutexLock lock(&mu);
  ForgetUserSounds();
  currentSound.clear();
}

}  // namespace internal
}  // namespace vorple::audio
