/*
 * Walks the OutboundFields table to build a JSON object, so one generic visitor serves fields of
 * each type, and gives up without a line at the first value JSON cannot carry.
 */
#include "app/wire/outbound_command.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "protocol/facts.h"

std::optional<std::string> encodeOutboundCommand(const OutboundCommand& command) {
  nlohmann::json object = nlohmann::json::object();
  object[std::string(protocol::CmdKey)] = command.cmd;
  for (const OutboundField& field : OutboundFields) {
    const bool encoded = std::visit(
        [&](auto member) {
          const auto& value = command.*member;
          if (!value) return true;
          if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, double>) {
            if (!std::isfinite(*value)) return false;
          }
          // The default nlohmann object sorts its keys, so the line lists them alphabetically, not
          // in table order.
          object[std::string(protocol::SettingOf(field.Id).Wire)] = *value;
          return true;
        },
        field.Member);
    if (!encoded) return std::nullopt;
  }
  std::string line;
  try {
    line = object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // invalid UTF-8 in a string
  }
  line.push_back('\n');
  return line;
}
