// Dropping a libpulse stream or context, as both of the daemon's sound
// server connections (the output and the microphone's capture) do it.
//
// DropStream and DropContext clear the callbacks first, so that none runs on
// an object being freed, then disconnect and unreference the object and set
// the pointer to null; a null pointer is left alone. Never call them from
// inside one of libpulse's callbacks: libpulse still uses the object once
// the callback returns, and freeing it there aborts the process. A failure
// noticed in a callback is handed to Defer instead, whose action runs on
// the same loop once the callback has returned, and does the dropping.
//
// Call everything here with the lock of the threaded main loop that runs
// the objects held.
#ifndef QUIMBLE_DAEMON_INTERNAL_PULSE_PULSE_TEARDOWN_H_
#define QUIMBLE_DAEMON_INTERNAL_PULSE_PULSE_TEARDOWN_H_

struct pa_context;
struct pa_defer_event;
struct pa_mainloop_api;
struct pa_stream;

namespace vorple::audio {

void DropStream(pa_stream** stream);
void DropContext(pa_context** context);

// One action to run later on a loop; owned by the connection that arms it.
struct Deferred {
  pa_defer_event* event = nullptr;
  void (*action)() = nullptr;
};

// Has `action` run once on the loop of `api`, after the callback in
// progress (if any) has returned, with the loop's lock held. Does nothing
// while `deferred` is armed and has not run yet.
void Defer(pa_mainloop_api* api, Deferred* deferred, void (*action)());

// Disarms `deferred` without running its action. Harmless when not armed.
void CancelDeferred(pa_mainloop_api* api, Deferred* deferred);

}  // namespace vorple::audio

#endif  // QUIMBLE_DAEMON_INTERNAL_PULSE_PULSE_TEARDOWN_H_
