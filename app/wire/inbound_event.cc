#include "app/wire/inbound_event.h"

#include <nlohmann/json.hpp>
#include <string>

#include "protocol/facts.h"

namespace {

// Reads an optional string field; false when the key holds another type.
bool readOptionalString(const nlohmann::json& object, std::string_view key,
                        std::optional<std::string>* out) {
  auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  *out = it->get<std::string>();
  return true;
}

}  // namespace

std::optional<InboundEvent> decodeInboundEvent(std::string_view line) {
  // No exceptions: the reader thread must survive any byte sequence.
  nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr,
                                               /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;

  InboundEvent event;
  auto type = value.find(std::string(protocol::event_key::Type));
  if (type == value.end() || !type->is_string()) return std::nullopt;
  event.type = type->get<std::string>();
  if (!readOptionalString(value, protocol::event_key::Action, &event.action)) return std::nullopt;
  if (!readOptionalString(value, protocol::event_key::Message, &event.message)) return std::nullopt;
  return event;
}
