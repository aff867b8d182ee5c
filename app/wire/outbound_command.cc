#include "app/wire/outbound_command.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "protocol/facts.h"

std::optional<std::string> encodeOutboundCommand(const OutboundCommand& command) {
  nlohmann::json object = nlohmann::json::object();
  object[std::string(protocol::key::kCmd)] = command.cmd;
  if (command.sensitivity) {
    if (!std::isfinite(*command.sensitivity)) return std::nullopt;
    object[std::string(protocol::key::kSensitivity)] = *command.sensitivity;
  }
  if (command.sound) object[std::string(protocol::key::kSound)] = *command.sound;
  if (command.paused) object[std::string(protocol::key::kPaused)] = *command.paused;
  if (command.volume) {
    if (!std::isfinite(*command.volume)) return std::nullopt;
    object[std::string(protocol::key::kVolume)] = *command.volume;
  }
  if (command.dynamics) object[std::string(protocol::key::kDynamics)] = *command.dynamics;
  if (command.microphone) object[std::string(protocol::key::kMicrophone)] = *command.microphone;
  std::string line;
  try {
    line = object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // invalid UTF-8 in a string
  }
  line.push_back('\n');
  return line;
}
