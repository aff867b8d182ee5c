// Command records: what the application asks of the daemon, one JSON object
// per line on standard input. The key and command names, and the values of
// keys a line leaves out, are the setting rows' (protocol/facts.h).
//
// DecodeCommand is a pure function of its input (no globals, no I/O); any
// thread may call it.
#ifndef QUIMBLE_DAEMON_INTERNAL_IPC_COMMAND_H_
#define QUIMBLE_DAEMON_INTERNAL_IPC_COMMAND_H_

#include <string>
#include <string_view>
#include <variant>

#include "protocol/facts.h"

namespace vorple::ipc {

struct InboundCommand {
  std::string Cmd;  // "ping", "config", "quit", "calibrate", "cancel_calibration"; else none
  // One field per setting row, starting at the row's Unsent value.
  double Sensitivity = protocol::SettingOf(protocol::setting::Sensitivity).Unsent.Number;
  std::string Sound{protocol::SettingOf(protocol::setting::Sound).Unsent.Text};
  bool Paused = protocol::SettingOf(protocol::setting::Paused).Unsent.On;
  double Volume = protocol::SettingOf(protocol::setting::Volume).Unsent.Number;
  bool Dynamics = protocol::SettingOf(protocol::setting::Dynamics).Unsent.On;
  bool Microphone = protocol::SettingOf(protocol::setting::Microphone).Unsent.On;
  // The profile's text as the app keeps it; decoded by listen::ParseProfile.
  std::string SlapProfile{protocol::SettingOf(protocol::setting::SlapProfile).Unsent.Text};
};

// Each setting's field, in the rows' order.
using InboundField = protocol::Field<
    std::variant<double InboundCommand::*, std::string InboundCommand::*, bool InboundCommand::*>>;
inline constexpr InboundField InboundFields[] = {
    {protocol::setting::Sensitivity, &InboundCommand::Sensitivity},
    {protocol::setting::Sound, &InboundCommand::Sound},
    {protocol::setting::Paused, &InboundCommand::Paused},
    {protocol::setting::Volume, &InboundCommand::Volume},
    {protocol::setting::Dynamics, &InboundCommand::Dynamics},
    {protocol::setting::Microphone, &InboundCommand::Microphone},
    {protocol::setting::SlapProfile, &InboundCommand::SlapProfile},
};
static_assert(protocol::MatchesRows(InboundFields));

// Decodes one line (without its LF) into a fresh command. Returns false when
// the line is invalid; *out is then left untouched. On success *out is
// overwritten completely: fields the line does not set are at their rows'
// Unsent values (zero, and Volume at 1.0, full volume), nothing carries over
// from what *out held before.
//
// A line is valid only when it is exactly one JSON value, optionally
// surrounded by JSON whitespace, and that value is an object or null:
//  - Keys match "cmd" and the settings' wire keys ("sensitivity", "sound",
//    "paused", and the rest of the rows) without regard to case (ASCII
//    letters, plus U+017F, the Unicode fold of 's'). Other keys are
//    ignored whatever their values.
//  - Keys take effect in document order, so of two keys naming the same
//    field, in any spelling, the later one wins.
//  - A null value leaves its field as it is.
//  - A value of the wrong JSON type for a known field makes the line
//    invalid, as does a number under "sensitivity" or "volume" too large for
//    a double.
//  - Invalid UTF-8 and unpaired surrogate escapes inside strings decode to
//    U+FFFD instead of failing.
// Command values are not checked here: callers compare Cmd byte for byte.
bool DecodeCommand(std::string_view line, InboundCommand* out);

}  // namespace vorple::ipc

#endif  // QUIMBLE_DAEMON_INTERNAL_IPC_COMMAND_H_
