// Dropping a libpulse stream or context, as both of the daemon's sound
// server connections (the output and the microphone's capture) do it: the
// callbacks are cleared first, so that none runs on an object being freed,
// then the object is disconnected and unreferenced, and the pointer set to
// null. A null pointer is left alone.
//
// Call with the lock of the threaded main loop that runs the object held.
#ifndef QUIMBLE_DAEMON_INTERNAL_AUDIO_PULSE_TEARDOWN_H_
#define QUIMBLE_DAEMON_INTERNAL_AUDIO_PULSE_TEARDOWN_H_

struct pa_context;
struct pa_stream;

namespace vorple::audio {

void DropStream(pa_stream** stream);
void DropContext(pa_context** context);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_AUDIO_PULSE_TEARDOWN_H_
