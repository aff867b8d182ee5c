#include "daemon/internal/audio/output.h"

#include <SDL.h>

#include <atomic>
#include <string>

// The sanitizers read these hooks in sanitized builds; elsewhere nothing
// calls them. libpulse, which SDL loads for the device, loses a small block
// of its own at start-up and passes data between its threads in ways
// ThreadSanitizer cannot see through. Neither is ours to fix; without these
// every sanitized run of anything that opens the output would fail.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon\nrace:libpulse.so\n";
}

namespace vorple::audio {
namespace {

SDL_AudioDeviceID device = 0;
std::atomic<Mixer*> activeMixer{nullptr};
std::atomic<uint64_t> pulledBlocks{0};

// Runs on SDL's audio thread: no allocation, no logging, no waiting beyond
// the mixer's lock.
void pull(void*, Uint8* stream, int len) {
  Mixer* mixer = activeMixer.load(std::memory_order_acquire);
  if (mixer == nullptr) {
    SDL_memset(stream, 0, static_cast<size_t>(len));
  } else {
    mixer->Mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4);
  }
  pulledBlocks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  PrepareAudioPlatform();
  // The daemon handles its own signals; SDL must not install handlers.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
    return base::Status::Error(base::Code::Unavailable,
                               std::string("starting audio: ") + SDL_GetError());
  }
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = rate;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<Uint16>(TotalBufferFrames(rate) / 2);
  want.callback = pull;
  SDL_AudioSpec got;
  // No changes allowed: SDL converts to whatever the hardware needs, so the
  // mixer always produces exactly this format.
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (device == 0) {
    base::Status s = base::Status::Error(base::Code::Unavailable,
                                         std::string("opening audio output: ") + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return s;
  }
  obtained->rate = got.freq;
  obtained->channels = got.channels;
  obtained->format = got.format;
  obtained->samples = got.samples;
  obtained->bufferBytes = static_cast<int>(got.size);
  return {};
}

void StartOutput(Mixer* mixer) {
  activeMixer.store(mixer, std::memory_order_release);
  SDL_PauseAudioDevice(device, 0);
}

uint64_t PulledBlocks() { return pulledBlocks.load(std::memory_order_relaxed); }

void CloseOutputForTesting() {
  if (device != 0) {
    SDL_CloseAudioDevice(device);  // waits for the audio thread to finish
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  activeMixer.store(nullptr, std::memory_order_release);
  pulledBlocks.store(0, std::memory_order_relaxed);
}

}  // namespace vorple::audio
