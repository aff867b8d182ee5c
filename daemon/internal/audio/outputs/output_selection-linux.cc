// The output on Linux picks its stream once, at start-up: the PulseAudio
// protocol connects first, honouring the user's server settings
// (PULSE_SERVER and client.conf), and when the server that answers is
// PipeWire's PulseAudio server, a native PipeWire stream takes over, since a
// sound through pipewire-pulse waits behind that server's queue as well as
// a graph cycle. Everywhere else (PulseAudio; no server yet at start-up;
// PipeWire refusing the native stream) the PulseAudio stream stays.
//
// QUIMBLE_AUDIO_OUTPUT=pulse keeps the PulseAudio stream on PipeWire too,
// so the two can be measured against each other on one server.
#include <cstdlib>
#include <cstring>

#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/output_backend.h"
#include "daemon/internal/audio/outputs/pipewire/pipewire_output.h"
#include "daemon/internal/audio/outputs/pulse/pulse_output.h"

namespace vorple::audio {
namespace {

bool pulseWanted() {
  const char* v = std::getenv("QUIMBLE_AUDIO_OUTPUT");
  return v != nullptr && std::strcmp(v, "pulse") == 0;
}

}  // namespace

base::Status OpenSelectedOutput(int rate, OutputSpec* obtained, const OutputBackend** chosen) {
  *chosen = &pulse_output::Backend;
  base::Status s = pulse_output::Backend.open(rate, obtained);
  if (!s.ok() || !obtained->connected || !pulse_output::ServerIsPipeWire() || pulseWanted()) {
    return s;
  }
  OutputSpec spec;
  if (pipewire_output::Backend.open(rate, &spec).ok() && spec.connected) {
    // The PulseAudio stream, its connection and its loop go: nothing of
    // them may wake the daemon while PipeWire plays.
    pulse_output::Backend.closeForTesting();
    *chosen = &pipewire_output::Backend;
    *obtained = spec;
  } else {
    pipewire_output::Backend.closeForTesting();
  }
  return s;
}

}  // namespace vorple::audio
