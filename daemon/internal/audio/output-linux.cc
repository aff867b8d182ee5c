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
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "daemon/internal/audio/output.h"
#include "daemon/internal/audio/output_backends-linux.h"

namespace vorple::audio {
namespace {

// Written once by OpenOutput, before any other call; read by every call.
std::atomic<bool> native{false};

bool pulseWanted() {
  const char* v = std::getenv("QUIMBLE_AUDIO_OUTPUT");
  return v != nullptr && std::strcmp(v, "pulse") == 0;
}

bool useNative() { return native.load(std::memory_order_acquire); }

}  // namespace

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  base::Status s = pulse_output::OpenOutput(rate, obtained);
  if (!s.ok() || !obtained->connected || !pulse_output::ServerIsPipeWire() || pulseWanted()) {
    return s;
  }
  OutputSpec spec;
  if (pipewire_output::OpenOutput(rate, &spec).ok() && spec.connected) {
    // The PulseAudio stream, its connection and its loop go: nothing of
    // them may wake the daemon while PipeWire plays.
    pulse_output::CloseOutputForTesting();
    native.store(true, std::memory_order_release);
    *obtained = spec;
  } else {
    pipewire_output::CloseOutputForTesting();
  }
  return s;
}

void StartOutput(Mixer* mixer) {
  useNative() ? pipewire_output::StartOutput(mixer) : pulse_output::StartOutput(mixer);
}

void WakeOutput() { useNative() ? pipewire_output::WakeOutput() : pulse_output::WakeOutput(); }

void SuspendOutput() {
  useNative() ? pipewire_output::SuspendOutput() : pulse_output::SuspendOutput();
}

void ResumeOutput() {
  useNative() ? pipewire_output::ResumeOutput() : pulse_output::ResumeOutput();
}

bool OutputRunningForTesting() {
  return useNative() ? pipewire_output::OutputRunningForTesting()
                     : pulse_output::OutputRunningForTesting();
}

uint64_t PulledBlocksForTesting() {
  return useNative() ? pipewire_output::PulledBlocksForTesting()
                     : pulse_output::PulledBlocksForTesting();
}

uint64_t OutputUnderruns() {
  return useNative() ? pipewire_output::OutputUnderruns() : pulse_output::OutputUnderruns();
}

void CloseOutputForTesting() {
  useNative() ? pipewire_output::CloseOutputForTesting() : pulse_output::CloseOutputForTesting();
  native.store(false, std::memory_order_release);
}

void SetIdleGraceForTesting(int64_t ms) {
  pulse_output::SetIdleGraceForTesting(ms);
  pipewire_output::SetIdleGraceForTesting(ms);
}

}  // namespace vorple::audio
