// The PipeWire output's connection to the sound server: the core, the
// inactive stream set up on it, the attempts, their deadline and retries.
//
// Nobody waits for the server but the start-up (for a bounded time). A
// failed or lost connection is dropped outside PipeWire's own callbacks and
// tried again after a pause that grows from 0.5 s to 10 s, or at once on a
// hit; sounds whose moment passed meanwhile are dropped.
//
// Everything here runs with the loop's lock held (see
// pipewire_output_state.h).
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
#include "daemon/internal/audio/outputs/pipewire/pipewire_output_state.h"

namespace vorple::audio::pipewire_output::detail {
namespace {

constexpr int64_t ConnectTimeoutMs = 5000;
constexpr auto LateStart = std::chrono::milliseconds(150);
// The graph cycle the stream asks for: 256 frames at the graph's usual
// 48 kHz, 5.3 ms, the cycle PipeWire's PulseAudio server asks for at least
// too. A shorter one would wake every node of the graph more often while a
// sound plays.
constexpr const char* NodeLatency = "256/48000";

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

}  // namespace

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

}  // namespace vorple::audio::pipewire_output::detail
