// The PipeWire backend: a native PipeWire playback stream.
//
// Its entry points are reached through Backend only; the threads are those
// of output.h.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PIPEWIRE_PIPEWIRE_OUTPUT_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PIPEWIRE_PIPEWIRE_OUTPUT_H_

#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio::pipewire_output {

extern const OutputBackend Backend;

}  // namespace vorple::audio::pipewire_output

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PIPEWIRE_PIPEWIRE_OUTPUT_H_
