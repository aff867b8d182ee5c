/*
 * Turns an OutboundEvent into one line of JSON text for the application. The small builder
 * functions fix the type and action of each event, and WriteEvent serializes whatever record it
 * gets, without checking it against them.
 */
#include "daemon/internal/ipc/event.h"

#include <nlohmann/json.hpp>

namespace vorple::ipc {

base::Status WriteEvent(const OutboundEvent& event, std::string* line) {
  line->clear();
  // ordered_json keeps insertion order, which fixes the key order on the wire.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["type"] = event.Type;
  if (!event.Action.empty()) object["action"] = event.Action;
  if (!event.Message.empty()) object["message"] = event.Message;
  // dump() throws on a string that is not valid UTF-8; catching it here turns the exception into a
  // Status.
  try {
    *line = object.dump();
  } catch (const nlohmann::json::exception& e) {
    line->clear();
    return base::Status::Error(base::Code::Internal, std::string("encoding event: ") + e.what());
  }
  line->push_back('\n');
  return base::Status();
}

// The braces fill Type, Action and Message by position; an empty Message keeps that key off the
// line.
OutboundEvent PongEvent() { return {"event", "pong", ""}; }
OutboundEvent HitEvent() { return {"event", "hit", ""}; }
OutboundEvent AudioInitFailedEvent() { return {"error", "audio_init_failed", ""}; }
OutboundEvent SensorInitFailedEvent() { return {"error", "sensor_init_failed", ""}; }
OutboundEvent SensorNotFoundEvent() { return {"error", "sensor_not_found", ""}; }
OutboundEvent MicrophoneUnavailableEvent() { return {"error", "microphone_unavailable", ""}; }
OutboundEvent MicrophoneAvailableEvent() { return {"event", "microphone_available", ""}; }
OutboundEvent SoundLoadFailedEvent(const std::string& name) {
  return {"error", "sound_load_failed", name};
}

}  // namespace vorple::ipc
