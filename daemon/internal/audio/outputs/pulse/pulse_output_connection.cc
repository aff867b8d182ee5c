// The PulseAudio output's connection to the sound server: the context, the
// corked stream set up on it, the attempts, their deadline and retries, and
// the watch for new sinks.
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
// sounds added within LateStart still play and older ones are dropped, so
// a slap is never heard long after it landed.
//
// Everything here runs with the loop's lock held (see pulse_output_state.h).
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "base/log.h"
#include "daemon/internal/audio/outputs/output.h"
#include "daemon/internal/audio/outputs/pulse/pulse_output_state.h"
#include "daemon/internal/pulse/pulse_teardown.h"

namespace vorple::audio::pulse_output::detail {
namespace {

// A server that accepted the connection but has not set up the stream by
// then is taken for hung. Generous, so a slow but working server (a loaded
// machine, PipeWire starting up at login) still gets through.
constexpr int64_t ConnectTimeoutMs = 5000;
// A sound still starts when the stream gets ready this soon after its hit;
// any later and the sound would no longer belong to the slap.
constexpr auto LateStart = std::chrono::milliseconds(150);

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
// take over (see output_selection-linux.cc); the stream is set up either way.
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

}  // namespace

// Drops the stream, and the context unless `keepContext`. Requires the
// loop's lock.
void tearDownLocked(bool keepContext) {
  cancelTimer(&pulse.deadline);
  DropStream(&pulse.stream);
  if (!keepContext) DropContext(&pulse.context);
  pulse.link = Link::Down;
  setRunningLocked(false);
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

}  // namespace vorple::audio::pulse_output::detail
