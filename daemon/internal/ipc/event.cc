/*
 * Turns a row of the protocol's event table into a record and a record into one line of JSON. The
 * named constructors all go through MakeEvent, which takes type and action from the row;
 * WriteEvent then encodes whatever record it is given, without consulting the table.
 */
#include "daemon/internal/ipc/event.h"

#include <nlohmann/json.hpp>

#include "protocol/facts.h"

namespace vorple::ipc {

base::Status WriteEvent(const OutboundEvent& event, std::string* line) {
  line->clear();
  // ordered_json keeps insertion order, which fixes the key order on the wire.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object[std::string(protocol::event_key::Type)] = event.Type;
  if (!event.Action.empty()) object[std::string(protocol::event_key::Action)] = event.Action;
  if (!event.Message.empty()) object[std::string(protocol::event_key::Message)] = event.Message;
  // With its default settings dump throws on invalid UTF-8 instead of replacing the bytes, so a
  // bad string becomes an error status here.
  try {
    *line = object.dump();
  } catch (const nlohmann::json::exception& e) {
    line->clear();
    return base::Status::Error(base::Code::Internal, std::string("encoding event: ") + e.what());
  }
  // A newline inside a string is escaped by dump, so this LF is the only one and readers can split
  // on it.
  line->push_back('\n');
  return base::Status();
}

OutboundEvent MakeEvent(protocol::event::Id id, std::string message) {
  const protocol::Event& row = protocol::EventOf(id);
  // A message passed for a row without one vanishes silently, and WriteEvent then omits the key.
  if (!row.HasMessage) message.clear();
  return {std::string(row.Type), std::string(row.Action), std::move(message)};
}

namespace event = protocol::event;

OutboundEvent PongEvent() { return MakeEvent(event::Pong); }
OutboundEvent HitEvent() { return MakeEvent(event::Hit); }
OutboundEvent AudioInitFailedEvent() { return MakeEvent(event::AudioInitFailed); }
OutboundEvent SensorInitFailedEvent() { return MakeEvent(event::SensorInitFailed); }
OutboundEvent SensorNotFoundEvent() { return MakeEvent(event::SensorNotFound); }
OutboundEvent MicrophoneUnavailableEvent() { return MakeEvent(event::MicrophoneUnavailable); }
OutboundEvent MicrophoneAvailableEvent() { return MakeEvent(event::MicrophoneAvailable); }
OutboundEvent SoundLoadFailedEvent(const std::string& name) {
  return MakeEvent(event::SoundLoadFailed, name);
}

}  // namespace vorple::ipc
