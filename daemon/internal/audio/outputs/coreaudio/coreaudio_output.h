// The Core Audio backend (macOS): an output unit on the default device.
//
// Its entry points are reached through Backend only; the threads are those
// of output.h.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_COREAUDIO_COREAUDIO_OUTPUT_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_COREAUDIO_COREAUDIO_OUTPUT_H_

#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio::coreaudio_output {

extern const OutputBackend Backend;

}  // namespace vorple::audio::coreaudio_output

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_COREAUDIO_COREAUDIO_OUTPUT_H_
