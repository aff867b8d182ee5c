// The output on Linux when the sound server is PipeWire: one PipeWire
// playback stream, mixed straight from the graph's cycle. Through PipeWire's
// PulseAudio server a sound waits behind that server's own queue (at least
// three of its 5 ms requests) and then a graph cycle; here it waits for the
// next cycle only.
//
// The stream is inactive while nothing sounds: an inactive stream is not
// scheduled, so nothing in the daemon wakes, and the sink may suspend. A hit
// activates it; the first cycle that runs mixes the hit's sound at once.
//
// The process callback runs on PipeWire's real-time data thread. It only
// mixes (the mixer never waits: a block whose lock a hit holds is silence)
// and counts; it takes no lock, allocates nothing and logs nothing. Starting
// and stopping happen on the loop thread or under its lock, and a timer on
// the loop thread, armed only while the stream runs, stops it after the
// grace.
//
// Nobody waits for the server but the start-up (for a bounded time). A
// failed or lost connection is dropped outside PipeWire's own callbacks and
// tried again after a pause that grows from 0.5 s to 10 s, or at once on a
// hit; sounds whose moment passed meanwhile are dropped.
//
// Every field of PipeWire below belongs to the loop's lock unless it is
// atomic: the loop thread holds the lock while it runs callbacks.
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "daemon/internal/audio/output.h"
#include "daemon/internal/audio/output_backends-linux.h"

namespace vorple::audio::pipewire_output {
namespace {

constexpr int64_t ConnectTimeoutMs = 5000;
constexpr int64_t OpenWaitMs = 1000;
constexpr int64_t RetryFirstMs = 500;
constexpr int64_t RetryMaxMs = 10000;
constexpr auto LateStart = std::chrono::milliseconds(150);
constexpr int64_t StopWaitMs = 1000;
// The graph cycle the stream asks for: 256 frames at the graph's usual
// 48 kHz, 5.3 ms, the cycle PipeWire's PulseAudio server asks for at least
// too. A shorter one would wake every node of the graph more often while a
// sound plays.
constexpr const char* NodeLatency = "256/48000";

enum class Link { Down, Connecting, Ready };

struct PipeWire {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook coreListener{};
  spa_hook streamListener{};
  Link link = Link::Down;
  spa_source* deadline = nullptr;  // gives up the attempt in progress
  spa_source* retry = nullptr;     // starts the next attempt
  spa_source* idle = nullptr;      // stops the running stream after the grace
  int64_t retryMs = RetryFirstMs;
  int rate = 0;
  bool running = false;
  bool suspended = false;
  bool lossLogged = false;
  int syncSeq = -1;  // the core sync a stop waits for
  bool synced = false;
  uint64_t underrunsLogged = 0;
  std::atomic<Mixer*> mixer{nullptr};
  std::atomic<int64_t> silentFrames{0};  // written by the process callback
};

PipeWire& pw = *new PipeWire;  // never freed: the loop may outlive statics
std::atomic<bool> runningFlag{false};
std::atomic<uint64_t> pulledBlocks{0};
std::atomic<uint64_t> underruns{0};
// The graph's clock, which PipeWire hands the stream; read by the process
// callback to tell a cycle it was too late for.
std::atomic<spa_io_position*> position{nullptr};
std::atomic<int64_t> graceMs{IdleGraceMs};

pw_loop* loopOf() { return pw_thread_loop_get_loop(pw.loop); }

// Arms `*timer` (made on first use) to call `cb` once in `ms`. Requires the
// loop's lock.
void armTimer(spa_source** timer, int64_t ms, void (*cb)(void*, uint64_t)) {
  if (*timer == nullptr) *timer = pw_loop_add_timer(loopOf(), cb, nullptr);
  if (*timer == nullptr) return;
  timespec value{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1000000 + 1)};
  timespec interval{0, 0};
  pw_loop_update_timer(loopOf(), *timer, &value, &interval, false);
}

void cancelTimer(spa_source* timer) {
  if (timer == nullptr) return;
  timespec zero{0, 0};
  pw_loop_update_timer(loopOf(), timer, &zero, &zero, false);
}

void setRunningLocked(bool running) {
  pw.running = running;
  runningFlag.store(running, std::memory_order_release);
}

// Waits on the loop, whose lock the caller holds, until `done()` or `ms`.
template <typename Done>
bool waitLocked(Done done, int64_t ms) {
  timespec until;
  pw_thread_loop_get_time(pw.loop, &until, ms * SPA_NSEC_PER_MSEC);
  while (!done()) {
    if (pw_thread_loop_timed_wait_full(pw.loop, &until) != 0) break;
  }
  return done();
}

void onIoChanged(void*, uint32_t id, void* area, uint32_t) {
  if (id == SPA_IO_Position) position.store(static_cast<spa_io_position*>(area));
}

// The data thread's own: where the graph's clock stood at the last cycle
// this stream took part in, and how long that cycle was. A start makes the
// next cycle begin afresh (the stream missed the cycles while inactive).
uint64_t lastPosition = 0;
uint64_t lastDuration = 0;
std::atomic<bool> fresh{true};

// Whether cycles went by since the last one without this stream: the sink
// had nothing of ours for them, a gap.
bool missedCycles() {
  const spa_io_position* pos = position.load(std::memory_order_relaxed);
  if (pos == nullptr) return false;
  const uint64_t at = pos->clock.position;
  const bool missed = !fresh.exchange(false, std::memory_order_relaxed) && lastDuration != 0 &&
                      at > lastPosition + lastDuration;
  lastPosition = at;
  lastDuration = pos->clock.duration;
  return missed;
}

// On the data thread, once per graph cycle while the stream runs.
void onProcess(void* data) {
  auto* stream = static_cast<pw_stream*>(data);
  if (missedCycles()) underruns.fetch_add(1, std::memory_order_relaxed);
  pw_buffer* b = pw_stream_dequeue_buffer(stream);
  if (b == nullptr) {
    underruns.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  spa_data& d = b->buffer->datas[0];
  if (d.data == nullptr || d.chunk == nullptr) {
    pw_stream_queue_buffer(stream, b);
    return;
  }
  uint64_t frames = d.maxsize / 4;
  if (b->requested != 0) frames = std::min<uint64_t>(frames, b->requested);
  auto* out = static_cast<int16_t*>(d.data);
  Mixer* mixer = pw.mixer.load(std::memory_order_acquire);
  bool sounded = false;
  if (mixer != nullptr) {
    sounded = mixer->Mix(out, frames);
  } else {
    std::memset(out, 0, frames * 4);
  }
  if (sounded) {
    pw.silentFrames.store(0, std::memory_order_relaxed);
  } else {
    pw.silentFrames.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed);
  }
  d.chunk->offset = 0;
  d.chunk->stride = 4;
  d.chunk->size = static_cast<uint32_t>(frames * 4);
  pulledBlocks.fetch_add(1, std::memory_order_relaxed);
  pw_stream_queue_buffer(stream, b);
}

// Requires the loop's lock.
void stopLocked() {
  setRunningLocked(false);
  cancelTimer(pw.idle);
  if (pw.stream != nullptr) pw_stream_set_active(pw.stream, false);
  const uint64_t dry = underruns.load(std::memory_order_relaxed);
  if (dry != pw.underrunsLogged) {
    base::Log("audio: the stream ran dry " + std::to_string(dry - pw.underrunsLogged) +
              " times while it played (" + std::to_string(dry) + " in all)");
    pw.underrunsLogged = dry;
  }
}

int64_t graceFrames() { return int64_t{pw.rate} * graceMs.load(std::memory_order_relaxed) / 1000; }

// While the stream runs: stops it once the mixer was silent for the grace,
// or looks again when the grace could next be over.
void onIdleCheck(void*, uint64_t) {
  if (!pw.running) return;
  const int64_t silent = pw.silentFrames.load(std::memory_order_relaxed);
  const int64_t grace = graceFrames();
  if (silent >= grace) return stopLocked();
  armTimer(&pw.idle, (grace - silent) * 1000 / pw.rate + 1, onIdleCheck);
}

// Requires the loop's lock and a ready stream.
void startLocked() {
  setRunningLocked(true);
  pw.silentFrames.store(0, std::memory_order_relaxed);
  fresh.store(true, std::memory_order_relaxed);
  pw_stream_set_active(pw.stream, true);
  armTimer(&pw.idle, graceMs.load(std::memory_order_relaxed), onIdleCheck);
}

// Drops the stream and the connection. Requires the loop's lock, and must
// not run inside their own callbacks.
void tearDownLocked() {
  cancelTimer(pw.deadline);
  cancelTimer(pw.idle);
  if (pw.stream != nullptr) {
    position.store(nullptr);
    spa_hook_remove(&pw.streamListener);
    pw_stream_destroy(pw.stream);
    pw.stream = nullptr;
  }
  if (pw.core != nullptr) {
    spa_hook_remove(&pw.coreListener);
    pw_core_disconnect(pw.core);
    pw.core = nullptr;
  }
  pw.link = Link::Down;
  setRunningLocked(false);
}

void connectLocked();

void onRetry(void*, uint64_t) { connectLocked(); }

// The one way out of an attempt or a connection that failed. It may run
// inside a callback of the stream or the core, so it only marks the link
// down; the next attempt drops the old objects first.
void failLocked(const char* what, const std::string& why) {
  if (pw.link == Link::Down) return;
  pw.link = Link::Down;
  setRunningLocked(false);
  cancelTimer(pw.deadline);
  cancelTimer(pw.idle);
  if (!pw.lossLogged) base::Log(std::string("audio: ") + what + ": " + why);
  pw.lossLogged = true;
  armTimer(&pw.retry, pw.retryMs, onRetry);
  pw.retryMs = std::min(pw.retryMs * 2, RetryMaxMs);
  pw_thread_loop_signal(pw.loop, false);
}

void onDeadline(void*, uint64_t) {
  if (pw.link == Link::Connecting) failLocked("connecting to the sound server", "timed out");
}

void readyLocked() {
  cancelTimer(pw.deadline);
  pw.link = Link::Ready;
  pw.retryMs = RetryFirstMs;
  if (pw.lossLogged) base::Log("audio: connected to the sound server");
  pw.lossLogged = false;
  setRunningLocked(false);
  pw_thread_loop_signal(pw.loop, false);
  Mixer* mixer = pw.mixer.load(std::memory_order_acquire);
  if (mixer == nullptr) return;
  mixer->DropAddedBefore(std::chrono::steady_clock::now() - LateStart);
  if (!pw.suspended && mixer->Playing() > 0) startLocked();
}

void onStreamState(void*, pw_stream_state, pw_stream_state state, const char* error) {
  switch (state) {
    case PW_STREAM_STATE_PAUSED:
      if (pw.link == Link::Connecting) readyLocked();
      break;
    case PW_STREAM_STATE_ERROR:
      failLocked(pw.link == Link::Ready ? "lost the sound server" : "starting the sound stream",
                 error != nullptr ? error : "stream error");
      break;
    case PW_STREAM_STATE_UNCONNECTED:
      failLocked("lost the sound server", "stream disconnected");
      break;
    default:
      break;
  }
}

void onCoreError(void*, uint32_t id, int, int res, const char* message) {
  // Errors about other objects are answers to requests; only the core's
  // own one means the connection is gone.
  if (id != PW_ID_CORE) return;
  failLocked(pw.link == Link::Ready ? "lost the sound server" : "connecting to the sound server",
             message != nullptr ? message : std::strerror(-res));
}

void onCoreDone(void*, uint32_t id, int seq) {
  if (id == PW_ID_CORE && seq == pw.syncSeq) {
    pw.synced = true;
    pw_thread_loop_signal(pw.loop, false);
  }
}

const pw_core_events coreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.done = onCoreDone;
  e.error = onCoreError;
  return e;
}();

const pw_stream_events streamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = onStreamState;
  e.process = onProcess;
  e.io_changed = onIoChanged;
  return e;
}();

void openStreamLocked() {
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
      "Notification", PW_KEY_NODE_LATENCY, NodeLatency, PW_KEY_APP_NAME, "Quimble", PW_KEY_APP_ID,
      "quimble", PW_KEY_NODE_NAME, "quimble", PW_KEY_MEDIA_NAME, "hit sounds", nullptr);
  // Mixers and tools find a process's streams by its id, as they find the
  // PulseAudio ones.
  pw_properties_setf(props, PW_KEY_APP_PROCESS_ID, "%d", static_cast<int>(getpid()));
  // A sink the user chose for PulseAudio clients is the PipeWire stream's
  // too: the stream replaces one that would have honoured it.
  if (const char* sink = std::getenv("PULSE_SINK"); sink != nullptr && *sink != '\0') {
    pw_properties_set(props, PW_KEY_TARGET_OBJECT, sink);
  }
  pw.stream = pw_stream_new(pw.core, "hit sounds", props);
  if (pw.stream == nullptr) return failLocked("creating the sound stream", std::strerror(errno));
  pw_stream_add_listener(pw.stream, &pw.streamListener, &streamEvents, pw.stream);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_S16_LE;
  info.rate = static_cast<uint32_t>(pw.rate);
  info.channels = 2;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  uint8_t buffer[512];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, buffer, sizeof buffer);
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                   PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
  if (pw_stream_connect(pw.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
    failLocked("starting the sound stream", std::strerror(errno));
  }
}

void connectLocked() {
  if (pw.link != Link::Down) return;
  cancelTimer(pw.retry);
  tearDownLocked();  // what a failure left
  pw.link = Link::Connecting;
  armTimer(&pw.deadline, ConnectTimeoutMs, onDeadline);
  pw.core = pw_context_connect(pw.context, nullptr, 0);
  if (pw.core == nullptr) return failLocked("connecting to the sound server", std::strerror(errno));
  pw_core_add_listener(pw.core, &pw.coreListener, &coreEvents, nullptr);
  openStreamLocked();
}

}  // namespace

base::Status OpenOutput(int rate, OutputSpec* obtained) {
  if (pw.loop == nullptr) {
    pw_init(nullptr, nullptr);
    // PipeWire's own warnings (a desktop without a real-time grant, say)
    // would land between the daemon's dated log lines; its errors stay.
    pw_log_set_level(SPA_LOG_LEVEL_ERROR);
    pw.loop = pw_thread_loop_new("audio-out", nullptr);
    if (pw.loop == nullptr) {
      return base::Status::Error(base::Code::Unavailable, "starting the sound loop");
    }
    // The real-time client settings: the data thread that runs the process
    // callback gets a real-time priority where the system grants one.
    pw.context = pw_context_new(
        loopOf(), pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (pw.context == nullptr || pw_thread_loop_start(pw.loop) < 0) {
      if (pw.context != nullptr) pw_context_destroy(pw.context);
      pw_thread_loop_destroy(pw.loop);
      pw.context = nullptr;
      pw.loop = nullptr;
      return base::Status::Error(base::Code::Unavailable, "starting the sound loop");
    }
  }
  pw_thread_loop_lock(pw.loop);
  pw.rate = rate;
  connectLocked();
  waitLocked([] { return pw.link != Link::Connecting; }, OpenWaitMs);
  *obtained = StreamSpec(rate);
  obtained->connected = pw.link == Link::Ready;
  pw_thread_loop_unlock(pw.loop);
  return {};
}

void StartOutput(Mixer* mixer) { pw.mixer.store(mixer, std::memory_order_release); }

void WakeOutput() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  if (!pw.suspended && pw.mixer.load(std::memory_order_acquire) != nullptr) {
    pw.silentFrames.store(0, std::memory_order_relaxed);
    switch (pw.link) {
      case Link::Ready:
        if (!pw.running) startLocked();
        break;
      case Link::Connecting:
        break;
      case Link::Down:
        connectLocked();
        break;
    }
  }
  pw_thread_loop_unlock(pw.loop);
}

void SuspendOutput() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  pw.suspended = true;
  if (pw.running) {
    stopLocked();
    // Sleep waits for this: the server has handled the deactivation once
    // it answers a sync sent after it.
    if (pw.core != nullptr && pw.link == Link::Ready) {
      pw.synced = false;
      pw.syncSeq = pw_core_sync(pw.core, PW_ID_CORE, 0);
      waitLocked([] { return pw.synced || pw.link != Link::Ready; }, StopWaitMs);
    }
  }
  pw_thread_loop_unlock(pw.loop);
}

void ResumeOutput() {
  if (pw.loop == nullptr) return;
  pw_thread_loop_lock(pw.loop);
  pw.suspended = false;
  if (Mixer* mixer = pw.mixer.load(std::memory_order_acquire)) mixer->Clear();
  pw.retryMs = RetryFirstMs;
  connectLocked();
  pw_thread_loop_unlock(pw.loop);
}

bool OutputRunningForTesting() { return runningFlag.load(std::memory_order_acquire); }

uint64_t PulledBlocksForTesting() { return pulledBlocks.load(std::memory_order_relaxed); }

uint64_t OutputUnderruns() { return underruns.load(std::memory_order_relaxed); }

void CloseOutputForTesting() {
  if (pw.loop != nullptr) {
    pw_thread_loop_lock(pw.loop);
    tearDownLocked();
    for (spa_source** t : {&pw.deadline, &pw.retry, &pw.idle}) {
      if (*t != nullptr) pw_loop_destroy_source(loopOf(), *t);
      *t = nullptr;
    }
    pw.retryMs = RetryFirstMs;
    pw.lossLogged = false;
    pw.suspended = false;
    pw.mixer.store(nullptr, std::memory_order_release);
    pw_thread_loop_unlock(pw.loop);
    pw_thread_loop_stop(pw.loop);
    pw_context_destroy(pw.context);
    pw_thread_loop_destroy(pw.loop);
    pw.context = nullptr;
    pw.loop = nullptr;
  }
  pulledBlocks.store(0, std::memory_order_relaxed);
}

void SetIdleGraceForTesting(int64_t ms) { graceMs.store(ms, std::memory_order_relaxed); }

}  // namespace vorple::audio::pipewire_output
