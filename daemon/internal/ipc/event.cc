#include "daemon/internal/ipc/event.h"

#include <nlohmann/json.hpp>

#include "protocol/facts.h"

namespace vorple::ipc {

base::Status WriteEvent(const OutboundEvent& event, std::string* line) {
  line->clear();
  // ordered_json keeps insertion order, which fixes the key order on the wire.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object[std::string(protocol::event_key::kType)] = event.Type;
  if (!event.Action.empty()) object[std::string(protocol::event_key::kAction)] = event.Action;
  if (!event.Message.empty()) object[std::string(protocol::event_key::kMessage)] = event.Message;
  try {
    *line = object.dump();
  } catch (const nlohmann::json::exception& e) {
    line->clear();
    return base::Status::Error(base::Code::Internal, std::string("encoding event: ") + e.what());
  }
  line->push_back('\n');
  return base::Status();
}

namespace {
OutboundEvent make(std::string_view type, std::string_view action, std::string message = "") {
  return {std::string(type), std::string(action), std::move(message)};
}
}  // namespace

using protocol::type::kError;
using protocol::type::kEvent;
namespace action = protocol::action;

OutboundEvent PongEvent() { return make(kEvent, action::kPong); }
OutboundEvent HitEvent() { return make(kEvent, action::kHit); }
OutboundEvent AudioInitFailedEvent() { return make(kError, action::kAudioInitFailed); }
OutboundEvent SensorInitFailedEvent() { return make(kError, action::kSensorInitFailed); }
OutboundEvent SensorNotFoundEvent() { return make(kError, action::kSensorNotFound); }
OutboundEvent MicrophoneUnavailableEvent() { return make(kError, action::kMicrophoneUnavailable); }
OutboundEvent MicrophoneAvailableEvent() { return make(kEvent, action::kMicrophoneAvailable); }
OutboundEvent SoundLoadFailedEvent(const std::string& name) {
  return make(kError, action::kSoundLoadFailed, name);
}

}  // namespace vorple::ipc
