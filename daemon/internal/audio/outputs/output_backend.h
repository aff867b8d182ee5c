// The table of entry points every output backend fills, one per backend
// folder (pulse/, pipewire/, coreaudio/), and what the backends share: the
// retry pauses and the idle grace. output.cc implements output.h once by
// calling through the table of the backend the platform's selection file
// (output_selection-<platform>.cc) opened.
//
// For the outputs' own files only. The threads of each entry are those of
// the output.h call of the same name.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_OUTPUT_BACKEND_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_OUTPUT_BACKEND_H_

#include <cstdint>

#include "base/status.h"
#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/outputs/output.h"

namespace vorple::audio {

// One backend's entry points: each does what output.h says of its call.
struct OutputBackend {
  const char* name;
  base::Status (*open)(int rate, OutputSpec* obtained);
  void (*start)(Mixer* mixer);
  void (*wake)();
  void (*suspend)();
  void (*resume)();
  bool (*runningForTesting)();
  uint64_t (*pulledBlocksForTesting)();
  uint64_t (*underruns)();
  void (*closeForTesting)();
  void (*checkIdleForTesting)();
};

// The platform's selection file: opens the backend that should play, as
// OpenOutput does, and sets *chosen to it (also when the status is an
// error, so that a test can close what was opened).
base::Status OpenSelectedOutput(int rate, OutputSpec* obtained, const OutputBackend** chosen);

// The pause before a backend's next attempt to reach a sound server after a
// failure, doubled after each failure up to the most.
inline constexpr int64_t RetryFirstMs = 500;
inline constexpr int64_t RetryMaxMs = 10000;

// How long a stream keeps running after its last sound ended: IdleGraceMs,
// or what SetIdleGraceForTesting set. Any thread.
int64_t IdleGrace();

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_OUTPUT_BACKEND_H_
