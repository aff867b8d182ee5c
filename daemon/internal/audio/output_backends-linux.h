// The two outputs Linux has, each with the interface of output.h:
// pulse_output (output-pulse.cc, with pulse_output_*) speaks the PulseAudio
// protocol to whichever server answers it, pipewire_output
// (output-pipewire.cc, with pipewire_output_*) is a native PipeWire stream.
// output-linux.cc picks one at start-up and forwards the calls of output.h
// to it; the threads are those of output.h.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUT_BACKENDS_LINUX_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUT_BACKENDS_LINUX_H_

#include <cstdint>

#include "base/status.h"
#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/output.h"

namespace vorple::audio::pulse_output {
base::Status OpenOutput(int rate, OutputSpec* obtained);
void StartOutput(Mixer* mixer);
void WakeOutput();
void SuspendOutput();
void ResumeOutput();
bool OutputRunningForTesting();
uint64_t PulledBlocksForTesting();
uint64_t OutputUnderruns();
void CloseOutputForTesting();
void SetIdleGraceForTesting(int64_t ms);

// Whether the stream is ready on PipeWire's PulseAudio server.
bool ServerIsPipeWire();
}  // namespace vorple::audio::pulse_output

namespace vorple::audio::pipewire_output {
base::Status OpenOutput(int rate, OutputSpec* obtained);
void StartOutput(Mixer* mixer);
void WakeOutput();
void SuspendOutput();
void ResumeOutput();
bool OutputRunningForTesting();
uint64_t PulledBlocksForTesting();
uint64_t OutputUnderruns();
void CloseOutputForTesting();
void SetIdleGraceForTesting(int64_t ms);
}  // namespace vorple::audio::pipewire_output

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUT_BACKENDS_LINUX_H_
