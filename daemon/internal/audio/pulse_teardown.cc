/*
 * Tears down libpulse handles through the address of the owner's pointer, so a repeated call finds
 * null and returns.
 */
#include "daemon/internal/audio/pulse_teardown.h"

#include <pulse/pulseaudio.h>

namespace vorple::audio {

void DropStream(pa_stream** stream) {
  if (*stream == nullptr) return;
  pa_stream_set_state_callback(*stream, nullptr, nullptr);
  pa_stream_set_read_callback(*stream, nullptr, nullptr);
  pa_stream_set_write_callback(*stream, nullptr, nullptr);
  pa_stream_disconnect(*stream);
  // This gives up one reference; libpulse frees the stream once its count reaches zero.
  pa_stream_unref(*stream);
  *stream = nullptr;
}

void DropContext(pa_context** context) {
  if (*context == nullptr) return;
  pa_context_set_state_callback(*context, nullptr, nullptr);
  pa_context_disconnect(*context);
  pa_context_unref(*context);
  *context = nullptr;
}

}  // namespace vorple::audio
