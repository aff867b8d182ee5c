// Core Audio reports failures only through return codes, so there is no
// library noise to route on macOS.
#include "daemon/internal/audio/output.h"

namespace vorple::audio {

void PrepareAudioPlatform() {}

}  // namespace vorple::audio
