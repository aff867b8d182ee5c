// The output on Linux: one PulseAudio playback stream (PipeWire's PulseAudio
// server speaks the same protocol), driven by libpulse's threaded main loop.
// Where that server turns out to be PipeWire's, output-pipewire.cc takes
// over (see output-linux.cc).
//
// The stream is corked while nothing sounds. A corked stream gets no write
// requests, so the loop thread sleeps in poll with nothing to wake it, and
// the server sees the stream as stopped and may suspend the sink. A hit
// uncorks it; the server then asks for a full queue at once and the first
// frames it gets are the hit's.
//
// Nobody waits for the server but the start-up (for a bounded time). The
// connection is made on the loop thread, one attempt at a time, step by
// step from libpulse's state callbacks: a context, then a corked stream. An
// attempt that is not ready within ConnectTimeoutMs is given up; a failed
// or lost connection is tried again after a pause that grows from 0.5 s to
// 10 s, or at once when a hit comes during the pause, or when the server
// tells of a new sink (a server may answer before it has any: at login, on
// a machine without a working device, while a device is switched). Failures
// seen in libpulse's callbacks are acted on at the loop's next turn, since
// the stream and context must outlive those callbacks. A hit that finds no
// ready stream leaves its sound in the mixer: when the stream gets ready,
// sounds added within LateStartMs still play and older ones are dropped, so
// a slap is never heard long after it landed.
//
// Every field below belongs to the loop's lock: the loop thread holds it
// while it runs callbacks, and other threads take it around each use.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "base/log.h"
#include "daemon/internal/audio/output.h"
#include "daemon/internal/audio/output_backends-linux.h"
#include "daemon/internal/audio/pulse_teardown.h"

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
namespace {

// A server that accepted the connection but has not set up the stream by
// then is taken for hung. Generous, so a slow but working server (a loaded
// machine, PipeWire starting up at login) still gets through.
constexpr int64_t ConnectTimeoutMs = 5000;
// How long the start-up waits for the first attempt before it reports the
// output as not there yet; the attempt itself goes on.
constexpr int64_t OpenWaitMs = 1000;
// The pause before the next attempt after a failure, doubled each time.
constexpr int64_t RetryFirstMs = 500;
constexpr int64_t RetryMaxMs = 10000;
// A sound still starts when the stream gets ready this soon after its hit;
// any later and the sound would no longer belong to the slap.
constexpr auto LateStart = std::chrono::milliseconds(150);
// How long the sleep announcement waits for the server to confirm the cork.
constexpr int64_t CorkWaitMs = 1000;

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
Pulse& pulse = *new Pulse;
std::atomic<bool> runningFlag{false};  // pulse.running, for readers without the lock
std::atomic<uint64_t> pulledBlocks{0};
std::atomic<uint64_t> underruns{0};
std::atomic<int64_t> graceMs{IdleGraceMs};

int64_t graceFrames(int rate) {
  return int64_t{rate} * graceMs.load(std::memory_order_relaxed) / 1000;
}

void dropOperation(pa_operation* op) {
  if (op != nullptr) pa_operation_unref(op);
}

void signalLoopSuccess(pa_stream*, int, void*) { pa_threaded_mainloop_signal(pulse.loop, 0); }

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

// Requires the loop's lock. The queue holds only silence by now (nothing
// sounded for the whole grace), so flushing it cuts nothing; it makes the
// next start begin with the next hit instead of stale silence.
void stopLocked() {
  setRunningLocked(false);
  pulse.silentFrames = 0;
  // Once per stop, not per gap: enough to see that a machine crackles.
  const uint64_t dry = underruns.load(std::memory_order_relaxed);
  if (dry != pulse.underrunsLogged) {
    base::Log("audio: the server's queue ran dry " + std::to_string(dry - pulse.underrunsLogged) +
              " times while the stream played (" + std::to_string(dry) + " in all)");
    pulse.underrunsLogged = dry;
  }
  if (pulse.stream == nullptr) return;
  dropOperation(pa_stream_cork(pulse.stream, 1, nullptr, nullptr));
  dropOperation(pa_stream_flush(pulse.stream, nullptr, nullptr));
}

// Hands `bytes` to the server's queue in the blocks it lends, `write(data,
// frames)` filling each. Requires the loop's lock.
template <typename Write>
void writeBlocksLocked(pa_stream* stream, size_t bytes, Write write) {
  while (bytes >= 4) {
    void* data = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr) return;
    n = std::min(n, bytes) / 4 * 4;
    if (n == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    write(static_cast<int16_t*>(data), n / 4);
    pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= n;
  }
}

// Mixes `bytes` of the stream into the server's queue. Requires the loop's
// lock. Mixing is the only work besides handing the blocks over: no
// allocation of ours, no logging, and no wait on the mixer's lock (a busy
// one gives a block of silence, and the sound follows in the next).
void fillLocked(pa_stream* stream, size_t bytes) {
  writeBlocksLocked(stream, bytes, [](int16_t* data, size_t frames) {
    bool sounded = false;
    if (pulse.mixer != nullptr) {
      sounded = pulse.mixer->Mix(data, frames);
    } else {
      std::memset(data, 0, frames * 4);
    }
    pulse.silentFrames = sounded ? 0 : pulse.silentFrames + static_cast<int64_t>(frames);
    pulledBlocks.fetch_add(1, std::memory_order_relaxed);
  });
}

// A starting stream's first frames are silence. To start at once, the
// server rewinds the sink over what it had already rendered ahead, and the
// frames it rewinds over never reach the sink's monitor (and on some
// devices are lost): a sound at the very front would lose its first few
// milliseconds. Measured on a null sink with this queue: 5 ms of lead-in
// still lost a few frames, 10 ms (half the queue) lost none.
size_t leadInBytes() { return static_cast<size_t>(TotalBufferFrames(pulse.rate) / 4) * 4; }

void writeSilenceLocked(pa_stream* stream, size_t bytes) {
  writeBlocksLocked(stream, bytes,
                    [](int16_t* data, size_t frames) { std::memset(data, 0, frames * 4); });
}

// Uncorks the ready stream. Requires the loop's lock. The queue is empty
// (flushed at the stop, or never filled): fill it now, so the hit's sound
// is near its front, then let it play.
void startLocked() {
  setRunningLocked(true);
  const size_t writable = pa_stream_writable_size(pulse.stream);
  if (writable != static_cast<size_t>(-1)) {
    const size_t lead = std::min(writable, leadInBytes());
    writeSilenceLocked(pulse.stream, lead);
    fillLocked(pulse.stream, writable - lead);
  }
  dropOperation(pa_stream_cork(pulse.stream, 0, nullptr, nullptr));
}

// The server found the queue empty while the stream played: a gap, heard
// as a crackle. Counted only; a log line per gap would flood a loaded
// machine's journal.
void onUnderflow(pa_stream*, void*) { underruns.fetch_add(1, std::memory_order_relaxed); }

// Runs on the loop thread whenever the server wants `bytes` more. A stopped
// stream leaves the request unanswered: the server asks for a queue's worth
// when the stream is made and after each flush, and silence written then
// would play ahead of the next hit. The start fills the queue instead.
void onWritable(pa_stream* stream, size_t bytes, void*) {
  if (!pulse.running) return;
  fillLocked(stream, bytes);
  if (pulse.silentFrames >= graceFrames(pulse.rate)) stopLocked();
}

// Drops the stream, and the context unless `keepContext`. Requires the
// loop's lock.
void tearDownLocked(bool keepContext = false) {
  cancelTimer(&pulse.deadline);
  DropStream(&pulse.stream);
  if (!keepContext) DropContext(&pulse.context);
  pulse.link = Link::Down;
  setRunningLocked(false);
}

void connectLocked();

void onRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void*) {
  cancelTimer(&pulse.retry);
  connectLocked();
}

// Runs at the loop's turn after a failure: drops the connection, says so
// once per loss, and tries again after the pause. A server that is still
// connected but refused the stream mostly has no sink (not yet, or not
// since its device went): the connection stays, and a new sink is told of
// by the server (onServerEvent) rather than found by the next try.
void onFailure() {
  const bool serverAnswers = pulse.failedCode != PA_ERR_TIMEOUT && pulse.context != nullptr &&
                             pa_context_get_state(pulse.context) == PA_CONTEXT_READY;
  tearDownLocked(serverAnswers);
  if (!pulse.lossLogged) {
    base::Log(std::string("audio: ") + pulse.failedWhat + ": " + pa_strerror(pulse.failedCode));
  }
  pulse.lossLogged = true;
  armTimer(&pulse.retry, pulse.retryMs, onRetry, nullptr);
  pulse.retryMs = std::min(pulse.retryMs * 2, RetryMaxMs);
}

// The one way out of an attempt or a connection that failed. `code` is
// libpulse's error, or -1 for the context's own. Failures mostly come from
// libpulse's callbacks (a server with no sink fails the stream inside the
// reply to its creation), where the stream and context must not be freed:
// the dropping waits for the loop's next turn. Requires the loop's lock; a
// no-op when the link is already down or failing (libpulse may report one
// failure twice, from the stream and from the context).
void failLocked(const char* what, int code = -1) {
  if (pulse.link == Link::Failing) return;
  if (pulse.link == Link::Down && pulse.context == nullptr) return;
  if (code < 0) code = pulse.context != nullptr ? pa_context_errno(pulse.context) : PA_ERR_UNKNOWN;
  pulse.link = Link::Failing;
  pulse.failedWhat = what;
  pulse.failedCode = code;
  cancelTimer(&pulse.deadline);
  setRunningLocked(false);
  Defer(pa_threaded_mainloop_get_api(pulse.loop), &pulse.failure, onFailure);
  pa_threaded_mainloop_signal(pulse.loop, 0);  // the start-up may be waiting
}

void onDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void*) {
  failLocked("connecting to the sound server", PA_ERR_TIMEOUT);
}

// The stream is set up (and corked). Requires the loop's lock.
void readyLocked() {
  cancelTimer(&pulse.deadline);
  pulse.link = Link::Ready;
  pulse.retryMs = RetryFirstMs;
  if (pulse.lossLogged) base::Log("audio: connected to the sound server");
  pulse.lossLogged = false;
  pulse.silentFrames = 0;
  setRunningLocked(false);
  pa_threaded_mainloop_signal(pulse.loop, 0);
  if (pulse.mixer == nullptr) return;
  pulse.mixer->DropAddedBefore(std::chrono::steady_clock::now() - LateStart);
  if (!pulse.suspended && pulse.mixer->Playing() > 0) startLocked();
}

void onStreamState(pa_stream* stream, void*) {
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      if (pulse.link == Link::Connecting) readyLocked();
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      failLocked(pulse.link == Link::Ready ? "lost the sound server" : "starting the sound stream");
      break;
    default:
      break;
  }
}

// The context is ready: set up the stream, corked. Requires the loop's lock.
void openStreamLocked() {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, static_cast<uint32_t>(pulse.rate), 2};
  pa_channel_map map;
  pa_channel_map_init_stereo(&map);
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  pulse.stream = pa_stream_new_with_proplist(pulse.context, "hit sounds", &spec, &map, props);
  pa_proplist_free(props);
  if (pulse.stream == nullptr) return failLocked("creating the sound stream");
  pa_stream_set_state_callback(pulse.stream, onStreamState, nullptr);
  pa_stream_set_write_callback(pulse.stream, onWritable, nullptr);
  pa_stream_set_underflow_callback(pulse.stream, onUnderflow, nullptr);
  // The queue on the server is the device queue, half the total buffering.
  // The server asks for more each time a quarter of it has played, so a
  // hit's sound waits behind at most that much queued silence or sound.
  const uint32_t queue = static_cast<uint32_t>(TotalBufferFrames(pulse.rate) / 2) * 4;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = queue;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = queue / 4 / 4 * 4;
  attr.fragsize = static_cast<uint32_t>(-1);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(pulse.stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    failLocked("starting the sound stream");
  }
}

// Which server answered decides whether a native PipeWire output should
// take over (see output-linux.cc); the stream is set up either way.
void onServerInfo(pa_context*, const pa_server_info* info, void*) {
  if (pulse.link != Link::Connecting || pulse.stream != nullptr) return;
  pulse.onPipeWire = info != nullptr && info->server_name != nullptr &&
                     std::strstr(info->server_name, "PipeWire") != nullptr;
  openStreamLocked();
}

// The server tells of its sinks coming and going. One that comes while
// the stream is down gets the stream at once, from the loop's next turn.
void onServerEvent(pa_context*, pa_subscription_event_type_t event, uint32_t, void*) {
  if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK) return;
  if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
  if (pulse.link == Link::Down) {
    Defer(pa_threaded_mainloop_get_api(pulse.loop), &pulse.sinkCame, connectLocked);
  }
}

void onContextState(pa_context* context, void*) {
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      pa_context_set_subscribe_callback(context, onServerEvent, nullptr);
      dropOperation(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
      if (pulse.link == Link::Connecting && pulse.stream == nullptr) {
        pa_operation* op = pa_context_get_server_info(context, onServerInfo, nullptr);
        if (op == nullptr) return failLocked("connecting to the sound server");
        pa_operation_unref(op);
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      failLocked(pulse.link == Link::Ready ? "lost the sound server"
                                           : "connecting to the sound server");
      break;
    default:
      break;
  }
}

// Starts an attempt, unless one runs or the stream is ready. Requires the
// loop's lock; returns at once, the answers come to the callbacks above.
void connectLocked() {
  if (pulse.link != Link::Down) return;
  cancelTimer(&pulse.retry);
  pulse.link = Link::Connecting;
  armTimer(&pulse.deadline, ConnectTimeoutMs, onDeadline, nullptr);
  if (pulse.context != nullptr) {
    // Kept from a stream the server refused: try the stream alone.
    if (pa_context_get_state(pulse.context) == PA_CONTEXT_READY) return openStreamLocked();
    DropContext(&pulse.context);
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quimble");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quimble");
  pulse.context =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(pulse.loop), "Quimble", props);
  pa_proplist_free(props);
  if (pulse.context == nullptr) return failLocked("connecting to the sound server");
  pa_context_set_state_callback(pulse.context, onContextState, nullptr);
  // No autospawn: a daemon that starts a sound server of its own would
  // outlive the user's session's choices.
  if (pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    failLocked("connecting to the sound server");
  }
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

void SetIdleGraceForTesting(int64_t ms) { graceMs.store(ms, std::memory_order_relaxed); }

}  // namespace vorple::audio::pulse_output
