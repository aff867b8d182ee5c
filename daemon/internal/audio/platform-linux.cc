// On Linux, SDL falls back to ALSA when no sound server answers, and ALSA's
// library prints its own complaints (several lines per failed open) straight
// to standard error, where the daemon allows only its dated log lines. Its
// error hook is replaced with one that drops them; the failure itself still
// reaches the player as a failed open, which it logs.
#include <dlfcn.h>

#include <mutex>

#include "daemon/internal/audio/output.h"

namespace vorple::audio {
namespace {

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler);

}  // namespace

void PrepareAudioPlatform() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The library stays loaded for good, so SDL's own load of it shares the
    // hook. Without ALSA there is nothing to quieten.
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (alsa == nullptr) return;
    auto set = reinterpret_cast<SetAlsaErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(dropAlsaMessage);
  });
}

}  // namespace vorple::audio
