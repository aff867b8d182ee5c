/*
 * Builds a JSON object from the fields that are set and dumps it as one line, giving up with no
 * partial text at the first value it cannot encode. nlohmann::json sorts object keys, so the order
 * of the assignments does not show in the output.
 */
#include "app/wire/outbound_command.h"

#include <cmath>
#include <nlohmann/json.hpp>

std::optional<std::string> encodeOutboundCommand(const OutboundCommand& command) {
  nlohmann::json object = nlohmann::json::object();
  object["cmd"] = command.cmd;
  if (command.sensitivity) {
    if (!std::isfinite(*command.sensitivity)) return std::nullopt;
    object["sensitivity"] = *command.sensitivity;
  }
  if (command.sound) object["sound"] = *command.sound;
  if (command.paused) object["paused"] = *command.paused;
  if (command.volume) {
    if (!std::isfinite(*command.volume)) return std::nullopt;
    object["volume"] = *command.volume;
  }
  if (command.dynamics) object["dynamics"] = *command.dynamics;
  if (command.microphone) object["microphone"] = *command.microphone;
  std::string line;
  try {
    line = object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // invalid UTF-8 in a string
  }
  // dump() escapes a LF inside a string, so this one is the line's only LF.
  line.push_back('\n');
  return line;
}
