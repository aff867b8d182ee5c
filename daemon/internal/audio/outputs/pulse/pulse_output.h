// The PulseAudio backend: one playback stream over the PulseAudio protocol,
// which PipeWire's PulseAudio server speaks too.
//
// Its entry points are reached through Backend only; the threads are those
// of output.h.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PULSE_PULSE_OUTPUT_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PULSE_PULSE_OUTPUT_H_

#include "daemon/internal/audio/outputs/output_backend.h"

namespace vorple::audio::pulse_output {

extern const OutputBackend Backend;

// Whether the stream is ready on PipeWire's PulseAudio server.
bool ServerIsPipeWire();

}  // namespace vorple::audio::pulse_output

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PULSE_PULSE_OUTPUT_H_
