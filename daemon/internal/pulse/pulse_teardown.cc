#include "daemon/internal/pulse/pulse_teardown.h"

#include <pulse/pulseaudio.h>

namespace vorple::audio {

void DropStream(pa_stream** stream) {
  if (*stream == nullptr) return;
  pa_stream_set_state_callback(*stream, nullptr, nullptr);
  pa_stream_set_read_callback(*stream, nullptr, nullptr);
  pa_stream_set_write_callback(*stream, nullptr, nullptr);
  pa_stream_disconnect(*stream);
  pa_stream_unref(*stream);
  *stream = nullptr;
}

void DropContext(pa_context** context) {
  if (*context == nullptr) return;
  pa_context_set_state_callback(*context, nullptr, nullptr);
  pa_context_set_subscribe_callback(*context, nullptr, nullptr);
  pa_context_disconnect(*context);
  pa_context_unref(*context);
  *context = nullptr;
}

void Defer(pa_mainloop_api* api, Deferred* deferred, void (*action)()) {
  if (deferred->event != nullptr) return;
  deferred->action = action;
  // A defer event fires on every turn of the loop while it exists; this one
  // frees itself before acting, so it fires once. The loop dispatches it
  // from its own turn, outside every other callback.
  deferred->event = api->defer_new(
      api,
      [](pa_mainloop_api* a, pa_defer_event* e, void* userdata) {
        auto* d = static_cast<Deferred*>(userdata);
        a->defer_free(e);
        d->event = nullptr;
        d->action();
      },
      deferred);
}

void CancelDeferred(pa_mainloop_api* api, Deferred* deferred) {
  if (deferred->event == nullptr) return;
  api->defer_free(deferred->event);
  deferred->event = nullptr;
}

}  // namespace vorple::audio
