// The capture on Linux: one PulseAudio record stream (PipeWire's PulseAudio
// server speaks the same protocol) on its own connection and threaded main
// loop, made for each OpenCapture and torn down whole by CloseCapture, so
// nothing of it exists while the microphone is off or detection paused.
#include <pulse/pulseaudio.h>

#include <string>

#include "daemon/internal/audio/pulse_teardown.h"
#include "daemon/internal/listen/capture.h"
#include "daemon/internal/listen/impact_detector.h"

namespace vorple::listen {
namespace {

// Belongs to the listener's thread, and to the loop thread's callbacks
// under the loop's lock.
struct Capture {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  FramesFn frames;
  std::function<void()> lost;
  bool ready = false;  // the stream ran; a failure from now on is a loss
  bool lostSent = false;
  audio::Deferred loss;  // tells of a loss once the callback has returned
};
Capture capture;

void reportLost() {
  if (!capture.ready || capture.lostSent) return;
  capture.lostSent = true;
  if (capture.lost) capture.lost();
}

// The loss is told from the loop's next turn rather than from libpulse's
// callback, so that whatever the listener does about it never runs inside
// libpulse's dispatch.
void deferLoss() {
  audio::Defer(pa_threaded_mainloop_get_api(capture.loop), &capture.loss, reportLost);
}

void onContextState(pa_context* c, void*) {
  pa_context_state_t st = pa_context_get_state(c);
  if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) deferLoss();
  pa_threaded_mainloop_signal(capture.loop, 0);
}

void onStreamState(pa_stream* s, void*) {
  pa_stream_state_t st = pa_stream_get_state(s);
  if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) deferLoss();
  pa_threaded_mainloop_signal(capture.loop, 0);
}

void onRead(pa_stream* s, size_t, void*) {
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0) {
    if (bytes == 0) break;
    // A hole (data null) carries no samples.
    if (data != nullptr && capture.frames) {
      capture.frames(static_cast<const int16_t*>(data), bytes / sizeof(int16_t));
    }
    pa_stream_drop(s);
  }
}

base::Status fail(const std::string& what) {
  int err = capture.context ? pa_context_errno(capture.context) : PA_ERR_CONNECTIONREFUSED;
  std::string text = what + ": " + pa_strerror(err);
  pa_threaded_mainloop_unlock(capture.loop);
  CloseCapture();
  return base::Status::Error(base::Code::Unavailable, text);
}

}  // namespace

base::Status OpenCapture(FramesFn frames, std::function<void()> lost) {
  CloseCapture();
  capture.frames = std::move(frames);
  capture.lost = std::move(lost);
  capture.loop = pa_threaded_mainloop_new();
  if (capture.loop == nullptr) {
    return base::Status::Error(base::Code::Unavailable, "pa_threaded_mainloop_new failed");
  }
  pa_threaded_mainloop_set_name(capture.loop, "quimble-listen");
  capture.context =
      pa_context_new(pa_threaded_mainloop_get_api(capture.loop), "vorple-core-daemon listener");
  pa_context_set_state_callback(capture.context, onContextState, nullptr);
  pa_threaded_mainloop_lock(capture.loop);
  if (pa_threaded_mainloop_start(capture.loop) < 0) return fail("starting the capture loop");
  // No autospawn: a server that is not running means no microphone.
  if (pa_context_connect(capture.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return fail("connecting to the sound server");
  }
  for (;;) {
    pa_context_state_t st = pa_context_get_state(capture.context);
    if (st == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(st)) return fail("connecting to the sound server");
    pa_threaded_mainloop_wait(capture.loop);
  }

  const pa_sample_spec spec = {PA_SAMPLE_S16LE, SampleRate, 1};
  capture.stream = pa_stream_new(capture.context, "slap listener", &spec, nullptr);
  if (capture.stream == nullptr) return fail("creating the capture stream");
  pa_stream_set_state_callback(capture.stream, onStreamState, nullptr);
  pa_stream_set_read_callback(capture.stream, onRead, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = SampleRate / 100 * sizeof(int16_t);  // 10 ms
  // The default input (nullptr): whatever the user picked in the desktop.
  if (pa_stream_connect_record(capture.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    return fail("opening the default input");
  }
  for (;;) {
    pa_stream_state_t st = pa_stream_get_state(capture.stream);
    if (st == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(st)) return fail("opening the default input");
    pa_threaded_mainloop_wait(capture.loop);
  }
  capture.ready = true;
  pa_threaded_mainloop_unlock(capture.loop);
  return {};
}

void CloseCapture() {
  if (capture.loop == nullptr) return;
  pa_threaded_mainloop_lock(capture.loop);
  capture.ready = false;  // what follows is no loss
  audio::CancelDeferred(pa_threaded_mainloop_get_api(capture.loop), &capture.loss);
  audio::DropStream(&capture.stream);
  audio::DropContext(&capture.context);
  pa_threaded_mainloop_unlock(capture.loop);
  pa_threaded_mainloop_stop(capture.loop);
  pa_threaded_mainloop_free(capture.loop);
  capture = Capture{};
}

}  // namespace vorple::listen
