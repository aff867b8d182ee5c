// OutboundCommand: one command from the application to the daemon, and its
// line on the daemon's standard input.
//
// Pure C++ (standard library and nlohmann/json only). Stateless; any thread
// may call encodeOutboundCommand.
#ifndef QUIMBLE_APP_WIRE_OUTBOUND_COMMAND_H_
#define QUIMBLE_APP_WIRE_OUTBOUND_COMMAND_H_

#include <optional>
#include <string>
#include <variant>

#include "protocol/facts.h"

struct OutboundCommand {
  std::string cmd;  // "config", "quit", "calibrate", "cancel_calibration"
  std::optional<double> sensitivity = std::nullopt;  // detection threshold in sample units
  std::optional<std::string> sound = std::nullopt;   // hit sound name, sent unchanged
  std::optional<bool> paused = std::nullopt;
  std::optional<double> volume = std::nullopt;    // 0..1, the daemon clamps the rest
  std::optional<bool> dynamics = std::nullopt;    // louder sounds for harder slaps
  std::optional<bool> microphone = std::nullopt;  // listen for slaps through the audio input
  std::optional<std::string> slapProfile = std::nullopt;  // as "calibration_learnt" gave it
};

// Each setting's field (protocol/facts.h), in the rows' order.
using OutboundField = protocol::Field<std::variant<std::optional<double> OutboundCommand::*,
                                                   std::optional<std::string> OutboundCommand::*,
                                                   std::optional<bool> OutboundCommand::*>>;
inline constexpr OutboundField OutboundFields[] = {
    {protocol::setting::Sensitivity, &OutboundCommand::sensitivity},
    {protocol::setting::Sound, &OutboundCommand::sound},
    {protocol::setting::Paused, &OutboundCommand::paused},
    {protocol::setting::Volume, &OutboundCommand::volume},
    {protocol::setting::Dynamics, &OutboundCommand::dynamics},
    {protocol::setting::Microphone, &OutboundCommand::microphone},
    {protocol::setting::SlapProfile, &OutboundCommand::slapProfile},
};
static_assert(protocol::MatchesRows(OutboundFields));

// The command as one line: compact JSON with "cmd" always and each optional
// field, under its row's wire key, only when it holds a value (never null),
// then exactly one LF.
// Returns nothing when the command cannot be encoded: a number (sensitivity,
// volume) that is not finite (JSON has no such number, and writing null would change its
// meaning) or a sound name that is not valid UTF-8.
std::optional<std::string> encodeOutboundCommand(const OutboundCommand& command);

#endif  // QUIMBLE_APP_WIRE_OUTBOUND_COMMAND_H_
