// The capture on Linux: two PulseAudio record streams (PipeWire's
// PulseAudio server speaks the same protocol), the microphone and the
// reference on the default output's monitor, on their own connection and
// threaded main loop, made for each OpenCapture and torn down whole by
// CloseCapture, so nothing of it exists while the microphone is off or
// detection paused.
//
// A monitor (the sound an output plays) is never recorded as the
// microphone: it would turn the machine's own music into slaps. The stream
// is tied to the input it opened (no moves), so when that input vanishes
// the stream ends, counts as lost, and the next try finds the new default
// input or, when only monitors are left, none.
#include <pulse/pulseaudio.h>

#include <string>

#include "daemon/internal/listen/capture.h"
#include "daemon/internal/listen/impact_detector.h"
#include "daemon/internal/pulse/pulse_teardown.h"

namespace vorple::listen {
namespace {

// Belongs to the listener's thread, and to the loop thread's callbacks
// under the loop's lock.
struct Capture {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  pa_stream* reference = nullptr;
  FramesFn frames;
  FramesFn referenceFrames;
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
  // While opening, the waits see failures themselves.
  if ((st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) && capture.ready) deferLoss();
  pa_threaded_mainloop_signal(capture.loop, 0);
}

void onStreamState(pa_stream* s, void*) {
  pa_stream_state_t st = pa_stream_get_state(s);
  if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && capture.ready) deferLoss();
  pa_threaded_mainloop_signal(capture.loop, 0);
}

// `data` is the FramesFn that takes the stream's samples.
void onRead(pa_stream* s, size_t, void* data) {
  const FramesFn& take = *static_cast<const FramesFn*>(data);
  const void* samples = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &samples, &bytes) == 0) {
    if (bytes == 0) break;
    // A hole (samples null) carries none.
    if (samples != nullptr && take) take(static_cast<const int16_t*>(samples), bytes / 2);
    pa_stream_drop(s);
  }
}

// Runs the loop until `op` is done; false if it could not start.
bool finish(pa_operation* op) {
  if (op == nullptr) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
    pa_threaded_mainloop_wait(capture.loop);
  pa_operation_unref(op);
  return true;
}

// The server's default input and output, as the info callbacks fill them in.
struct Input {
  std::string name;
  bool found = false;
  bool monitor = false;
  std::string output;
  std::string outputMonitor;  // the default output's monitor source
};

void onServerInfo(pa_context*, const pa_server_info* info, void* data) {
  auto* input = static_cast<Input*>(data);
  if (info != nullptr && info->default_source_name != nullptr) {
    input->name = info->default_source_name;
  }
  if (info != nullptr && info->default_sink_name != nullptr) {
    input->output = info->default_sink_name;
  }
  pa_threaded_mainloop_signal(capture.loop, 0);
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
  if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr) {
    static_cast<Input*>(data)->outputMonitor = info->monitor_source_name;
  }
  pa_threaded_mainloop_signal(capture.loop, 0);
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
  if (eol == 0 && info != nullptr) {
    auto* input = static_cast<Input*>(data);
    input->found = true;
    // Either mark will do: servers differ in which they fill in.
    const char* kind = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS);
    input->monitor = info->monitor_of_sink != PA_INVALID_INDEX ||
                     (kind != nullptr && std::string(kind) == "monitor");
  }
  pa_threaded_mainloop_signal(capture.loop, 0);
}

// Gives up on opening, with the loop's lock held: nothing stays open.
base::Status refuse(const std::string& text) {
  pa_threaded_mainloop_unlock(capture.loop);
  CloseCapture();
  return base::Status::Error(base::Code::Unavailable, text);
}

base::Status fail(const std::string& what) {
  int err = capture.context ? pa_context_errno(capture.context) : PA_ERR_CONNECTIONREFUSED;
  return refuse(what + ": " + pa_strerror(err));
}

// Opens a 16 kHz mono record stream of 10 ms fragments on `source`, tied
// to it (no moves), whose samples go to `take`; returns once it runs, or
// nullptr with nothing left open. With the loop's lock held.
pa_stream* record(const char* name, const std::string& source, const FramesFn* take) {
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, SampleRate, 1};
  pa_stream* stream = pa_stream_new(capture.context, name, &spec, nullptr);
  if (stream == nullptr) return nullptr;
  pa_stream_set_state_callback(stream, onStreamState, nullptr);
  pa_stream_set_read_callback(stream, onRead, const_cast<FramesFn*>(take));
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = SampleRate / 100 * sizeof(int16_t);  // 10 ms
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(stream, source.c_str(), &attr, flags) == 0) {
    for (;;) {
      pa_stream_state_t st = pa_stream_get_state(stream);
      if (st == PA_STREAM_READY) return stream;
      if (!PA_STREAM_IS_GOOD(st)) break;
      pa_threaded_mainloop_wait(capture.loop);
    }
  }
  audio::DropStream(&stream);
  return nullptr;
}

}  // namespace

base::Status OpenCapture(FramesFn frames, FramesFn reference, std::function<void()> lost,
                         bool* withReference) {
  CloseCapture();
  *withReference = false;
  capture.frames = std::move(frames);
  capture.referenceFrames = std::move(reference);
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

  Input input;
  if (!finish(pa_context_get_server_info(capture.context, onServerInfo, &input))) {
    return fail("asking for the default input");
  }
  if (input.name.empty()) return refuse("no input");
  if (!finish(pa_context_get_source_info_by_name(capture.context, input.name.c_str(), onSourceInfo,
                                                 &input))) {
    return fail("asking for the default input");
  }
  if (!input.found) return refuse("no input");
  if (input.monitor) return refuse("the default input is the monitor of an output");

  // The default input, whatever the user picked in the desktop, and no
  // other: a stream allowed to move would be moved to a monitor when the
  // microphone goes.
  capture.stream = record("slap listener", input.name, &capture.frames);
  if (capture.stream == nullptr) return fail("opening the default input");
  // What the machine plays, as the listener's reference. Without an output
  // there is nothing to tell apart, and the microphone runs alone. Tied to
  // the output too: moved, it could land on the microphone itself, and
  // every slap would look like the machine's own sound.
  if (!input.output.empty() &&
      finish(pa_context_get_sink_info_by_name(capture.context, input.output.c_str(), onSinkInfo,
                                              &input)) &&
      !input.outputMonitor.empty()) {
    capture.reference =
        record("slap listener reference", input.outputMonitor, &capture.referenceFrames);
    *withReference = capture.reference != nullptr;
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
  audio::DropStream(&capture.reference);
  audio::DropContext(&capture.context);
  pa_threaded_mainloop_unlock(capture.loop);
  pa_threaded_mainloop_stop(capture.loop);
  pa_threaded_mainloop_free(capture.loop);
  capture = Capture{};
}

}  // namespace vorple::listen
