// The output on Linux: one PulseAudio playback stream (PipeWire's PulseAudio
// server speaks the same protocol), driven by libpulse's threaded main loop.
// Where that server turns out to be PipeWire's, the PipeWire backend takes
// over (see output_selection-linux.cc).
//
// This file has the backend's entry points, the module-level state and
// the loop's timers; the stream's writing and corking are in
// pulse_output_stream.cc, the connection to the server in
// pulse_output_connection.cc. The entry points take the loop's lock around
// each use of the state (see pulse_output_state.h).
#include "daemon/internal/audio/outputs/pulse/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>

#include "base/status.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/output_backend.h"
#include "daemon/internal/audio/outputs/pulse/pulse_output_state.h"
#include "daemon/internal/pulse/pulse_teardown.h"

// The sanitizers read these hooks in sanitized builds; elsewhere nothing
// calls them. libpulse loses a small block of its own at start-up and passes
// data between its threads in ways ThreadSanitizer cannot see through.
// Neither is ours to fix; without these every sanitized run of anything that
// opens the output would fail.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon\nrace:libpulse.so\n";
}

namespace vorple::audio::pulse_output {
namespace detail {

// Never freed: the loop thread may run until the process ends, after static
// destructors.
Pulse& pulse = *new Pulse;
std::atomic<bool> runningFlag{false};  // pulse.running, for readers without the lock
std::atomic<uint64_t> pulledBlocks{0};
std::atomic<uint64_t> underruns{0};

void dropOperation(pa_operation* op) {
  if (op != nullptr) pa_operation_unref(op);
}

// Arms `*event` to call `cb` in `ms`. Requires the loop's lock.
void armTimer(pa_time_event** event, int64_t ms, pa_time_event_cb_t cb, void* userdata) {
  timeval when;
  pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(ms) * PA_USEC_PER_MSEC);
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.loop);
  if (*event != nullptr) api->time_free(*event);
  *event = api->time_new(api, &when, cb, userdata);
}

void cancelTimer(pa_time_event** event) {
  if (*event == nullptr) return;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(pulse.loop);
  api->time_free(*event);
  *event = nullptr;
}

void setRunningLocked(bool running) {
  pulse.running = running;
  runningFlag.store(running, std::memory_order_release);
}

}  // namespace detail

using namespace detail;

namespace {

// How long the start-up waits for the first attempt before it reports the
// output as not there yet; the attempt itself goes on.
constexpr int64_t OpenWaitMs = 1000;
// How long the sleep announcement waits for the server to confirm the cork.
constexpr int64_t CorkWaitMs = 1000;

void signalLoopSuccess(pa_stream*, int, void*) { pa_threaded_mainloop_signal(pulse.loop, 0); }

// Waits on the loop, whose lock the caller holds, until `done()` or until
// `ms` have passed. Returns done().
template <typename Done>
bool waitLocked(Done done, int64_t ms) {
  bool expired = false;
  pa_time_event* timer = nullptr;
  armTimer(
      &timer, ms,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* flag) {
        *static_cast<bool*>(flag) = true;
        pa_threaded_mainloop_signal(pulse.loop, 0);
      },
      &expired);
  while (!done() && !expired) pa_threaded_mainloop_wait(pulse.loop);
  cancelTimer(&timer);
  return done();
}

}  // namespace

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  if (pulse.loop == nullptr) {
    pulse.loop = pa_threaded_mainloop_new();
    if (pulse.loop == nullptr) {
      return base::Status::Error(base::Code::Unavailable, "starting the sound loop");
    }
    pa_threaded_mainloop_set_name(pulse.loop, "audio-out");
    if (pa_threaded_mainloop_start(pulse.loop) < 0) {
      pa_threaded_mainloop_free(pulse.loop);
      pulse.loop = nullptr;
      return base::Status::Error(base::Code::Unavailable, "starting the sound loop");
    }
  }
  pa_threaded_mainloop_lock(pulse.loop);
  pulse.rate = rate;
  connectLocked();
  // Until the first attempt is ready or has failed, for a bounded time.
  waitLocked([] { return pulse.link != Link::Connecting; }, OpenWaitMs);
  *obtained = StreamSpec(rate);
  obtained->connected = pulse.link == Link::Ready;
  pa_threaded_mainloop_unlock(pulse.loop);
  return {};
}

void StartOutput(Mixer* mixer) {
  pa_threaded_mainloop_lock(pulse.loop);
  pulse.mixer = mixer;
  pa_threaded_mainloop_unlock(pulse.loop);
}

void WakeOutput() {
  if (pulse.loop == nullptr) return;
  // Always under the lock: the loop thread may be deciding to stop on a
  // block mixed just before this hit's sound was added. Taking the lock
  // orders the two, so either that block's stop is undone here, or the
  // reset below keeps the next block from stopping.
  pa_threaded_mainloop_lock(pulse.loop);
  if (!pulse.suspended && pulse.mixer != nullptr) {
    pulse.silentFrames = 0;
    switch (pulse.link) {
      case Link::Ready:
        if (!pulse.running) startLocked();
        break;
      case Link::Connecting:
        break;  // the sound starts when the stream is ready, if still in time
      case Link::Failing:
        break;  // the next attempt is planned at the loop's next turn
      case Link::Down:
        connectLocked();  // a hit does not wait out the pause
        break;
    }
  }
  pa_threaded_mainloop_unlock(pulse.loop);
}

void SuspendOutput() {
  if (pulse.loop == nullptr) return;
  pa_threaded_mainloop_lock(pulse.loop);
  pulse.suspended = true;
  if (pulse.running) {
    stopLocked();
    // Sleep waits for this: return only once the server has the stream
    // corked, so nothing plays into the sleep; a server that does not
    // answer is not waited for long.
    if (pulse.stream != nullptr) {
      pa_operation* op = pa_stream_cork(pulse.stream, 1, signalLoopSuccess, nullptr);
      if (op != nullptr) {
        waitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, CorkWaitMs);
        pa_operation_unref(op);
      }
    }
  }
  pa_threaded_mainloop_unlock(pulse.loop);
}

void ResumeOutput() {
  if (pulse.loop == nullptr) return;
  pa_threaded_mainloop_lock(pulse.loop);
  pulse.suspended = false;
  if (pulse.mixer != nullptr) pulse.mixer->Clear();
  // Servers often restart or change devices across a sleep; reconnecting
  // now keeps that cost away from the first hit after wake.
  pulse.retryMs = RetryFirstMs;
  connectLocked();
  pa_threaded_mainloop_unlock(pulse.loop);
}

bool OutputRunningForTesting() { return runningFlag.load(std::memory_order_acquire); }

uint64_t PulledBlocksForTesting() { return pulledBlocks.load(std::memory_order_relaxed); }

uint64_t OutputUnderruns() { return underruns.load(std::memory_order_relaxed); }

bool ServerIsPipeWire() {
  if (pulse.loop == nullptr) return false;
  pa_threaded_mainloop_lock(pulse.loop);
  const bool onPipeWire = pulse.link == Link::Ready && pulse.onPipeWire;
  pa_threaded_mainloop_unlock(pulse.loop);
  return onPipeWire;
}

void CloseOutputForTesting() {
  if (pulse.loop != nullptr) {
    pa_threaded_mainloop_lock(pulse.loop);
    cancelTimer(&pulse.retry);
    CancelDeferred(pa_threaded_mainloop_get_api(pulse.loop), &pulse.failure);
    CancelDeferred(pa_threaded_mainloop_get_api(pulse.loop), &pulse.sinkCame);
    tearDownLocked();
    pulse.retryMs = RetryFirstMs;
    pulse.lossLogged = false;
    pulse.mixer = nullptr;
    pulse.suspended = false;
    pulse.silentFrames = 0;
    pa_threaded_mainloop_unlock(pulse.loop);
    pa_threaded_mainloop_stop(pulse.loop);
    pa_threaded_mainloop_free(pulse.loop);
    pulse.loop = nullptr;
  }
  pulledBlocks.store(0, std::memory_order_relaxed);
}

void CheckIdleForTesting() {
  if (pulse.loop == nullptr) return;
  pa_threaded_mainloop_lock(pulse.loop);
  checkIdleLocked();
  pa_threaded_mainloop_unlock(pulse.loop);
}

const OutputBackend Backend = {
    .name = "pulse",
    .open = OpenOutput,
    .start = StartOutput,
    .wake = WakeOutput,
    .suspend = SuspendOutput,
    .resume = ResumeOutput,
    .runningForTesting = OutputRunningForTesting,
    .pulledBlocksForTesting = PulledBlocksForTesting,
    .underruns = OutputUnderruns,
    .closeForTesting = CloseOutputForTesting,
    .checkIdleForTesting = CheckIdleForTesting,
};

}  // namespace vorple::audio::pulse_output
