// The PulseAudio output's module-level state and the calls between its
// files: pulse_output.cc (the backend's entry points, the state and the
// loop's timers), pulse_output_stream.cc (writing the stream, corking it,
// counting its underruns) and pulse_output_connection.cc (the context and
// the stream's setup, retries, the sink watch).
//
// For those files only. Every field of Pulse belongs to the loop's lock: the
// loop thread holds it while it runs libpulse's callbacks, and other threads
// take it around each use. The atomics beside it may be read without the
// lock. Everything declared here requires the lock unless it says otherwise.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PULSE_PULSE_OUTPUT_STATE_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PULSE_PULSE_OUTPUT_STATE_H_

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "daemon/internal/audio/mixer.h"
#include "daemon/internal/audio/outputs/output_backend.h"
#include "daemon/internal/pulse/pulse_teardown.h"

namespace vorple::audio::pulse_output::detail {

// Failing: a failure was seen and is acted on at the loop's next turn.
enum class Link { Down, Connecting, Ready, Failing };

struct Pulse {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  Link link = Link::Down;
  pa_time_event* deadline = nullptr;  // gives up the attempt in progress
  pa_time_event* retry = nullptr;     // starts the next attempt
  Deferred failure;                   // drops the failed connection
  Deferred sinkCame;                  // tries again on a new sink
  const char* failedWhat = "";
  int failedCode = 0;
  int64_t retryMs = RetryFirstMs;
  int rate = 0;
  Mixer* mixer = nullptr;
  bool running = false;    // uncorked
  bool suspended = false;  // the system sleeps
  bool lossLogged = false;
  int64_t silentFrames = 0;  // mixed since the last sounding block
  bool onPipeWire = false;   // the server is PipeWire's PulseAudio server
  uint64_t underrunsLogged = 0;
};

// Never freed: the loop thread may run until the process ends, after static
// destructors.
extern Pulse& pulse;
extern std::atomic<bool> runningFlag;  // pulse.running, for readers without the lock
extern std::atomic<uint64_t> pulledBlocks;
extern std::atomic<uint64_t> underruns;

// pulse_output.cc: the loop's timers and the running flag.
void dropOperation(pa_operation* op);
// Arms `*event` to call `cb` in `ms`. Requires the loop's lock.
void armTimer(pa_time_event** event, int64_t ms, pa_time_event_cb_t cb, void* userdata);
void cancelTimer(pa_time_event** event);
void setRunningLocked(bool running);

// pulse_output_stream.cc: the stream's writing, corking and underruns.
// Corks the stream and flushes its queue.
void stopLocked();
// Uncorks the ready stream, its queue filled first.
void startLocked();
// Stops the running stream once the mixer was silent for the grace; each
// write request runs it. Requires the loop's lock.
void checkIdleLocked();
// libpulse's underflow and write callbacks, on the loop thread.
void onUnderflow(pa_stream*, void*);
void onWritable(pa_stream* stream, size_t bytes, void*);

// pulse_output_connection.cc: the connection to the server.
// Drops the stream, and the context unless `keepContext`. Requires the
// loop's lock.
void tearDownLocked(bool keepContext = false);
// Starts an attempt, unless one runs or the stream is ready. Requires the
// loop's lock; returns at once, the answers come to libpulse's callbacks.
void connectLocked();

}  // namespace vorple::audio::pulse_output::detail

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_OUTPUTS_PULSE_PULSE_OUTPUT_STATE_H_
