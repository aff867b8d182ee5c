// Event records: what the daemon tells the application, one JSON object per
// line on standard output.
//
// WriteEvent is a pure function; any thread may call it. Writing the line to
// standard output is the job of the event writer (daemon/io).
#ifndef QUIMBLE_DAEMON_INTERNAL_IPC_EVENT_H_
#define QUIMBLE_DAEMON_INTERNAL_IPC_EVENT_H_

#include <string>

#include "base/status.h"
#include "protocol/facts.h"

namespace vorple::ipc {

struct OutboundEvent {
  std::string Type;     // "event" or "error"
  std::string Action;   // what happened, e.g. "hit"
  std::string Message;  // free text; only the rows that carry one fill it (sound_load_failed: the
                        // sound's name)
};

// Sets *line to the event's compact JSON text followed by one LF. Keys come
// in the order "type", "action", "message"; "type" is always written,
// "action" and "message" only when non-empty. Strings are JSON-escaped.
//
// Fails with Internal, leaving *line empty, when a field is not valid UTF-8
// (the only thing that cannot be encoded).
base::Status WriteEvent(const OutboundEvent& event, std::string* line);

// The event of the row `id` (protocol/facts.h): its type and action, and
// `message` when the row carries one (dropped otherwise).
OutboundEvent MakeEvent(protocol::event::Id id, std::string message = "");

// The events the daemon ever sends, by name.
OutboundEvent PongEvent();
OutboundEvent HitEvent();
OutboundEvent AudioInitFailedEvent();
OutboundEvent SensorInitFailedEvent();
OutboundEvent SensorNotFoundEvent();
OutboundEvent MicrophoneUnavailableEvent();
// Listening works again after MicrophoneUnavailableEvent was sent.
OutboundEvent MicrophoneAvailableEvent();
// A user sound named `name` could not be used (damaged, unsupported, too
// long or too large, unreadable); the current sound stays.
OutboundEvent SoundLoadFailedEvent(const std::string& name);

}  // namespace vorple::ipc

#endif  // QUIMBLE_DAEMON_INTERNAL_IPC_EVENT_H_
