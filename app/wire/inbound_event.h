// InboundEvent: one event line from the daemon, as the application reads it.
//
// Pure C++ (standard library and nlohmann/json only) so it can be fuzzed on
// its own. Stateless; any thread may call decodeInboundEvent.
#ifndef QUIMBLE_APP_WIRE_INBOUND_EVENT_H_
#define QUIMBLE_APP_WIRE_INBOUND_EVENT_H_

#include <optional>
#include <string>
#include <string_view>

struct InboundEvent {
  std::string type;                    // "event" or "error"
  std::optional<std::string> action;   // "hit", "pong", "audio_init_failed", ...
  std::optional<std::string> message;  // free text; a sound_load_failed names the sound

  bool operator==(const InboundEvent&) const = default;
};

// Decodes one line (without its line feed) as an InboundEvent. The line must
// hold exactly one JSON object, optionally surrounded by JSON whitespace (so a
// trailing CR is fine). Keys match with letter case: "type" must be present and
// a string; "action" and "message" may be absent or null (no value), otherwise
// they must be strings. Other keys are ignored whatever their values. Returns
// nothing for anything else: an empty line, text that is not JSON, two values
// on one line, a non-object, a missing or mistyped field.
std::optional<InboundEvent> decodeInboundEvent(std::string_view line);

#endif  // QUIMBLE_APP_WIRE_INBOUND_EVENT_H_
