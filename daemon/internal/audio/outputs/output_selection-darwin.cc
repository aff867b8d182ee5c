// The output on macOS: Core Audio's default output, the one backend there.
#include "daemon/internal/audio/outputs/coreaudio/coreaudio_output.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio {

base::Status OpenSelectedOutput(int rate, OutputSpec* obtained, const OutputBackend** chosen) {
  *chosen = &coreaudio_output::Backend;
  return coreaudio_output::Backend.open(rate, obtained);
}

}  // namespace vorple::audio
