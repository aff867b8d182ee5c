// Command records: what the application asks of the daemon, one JSON object
// per line on standard input. The key and command names, and the defaults,
// are the table's (protocol/facts.h).
//
// DecodeCommand is a pure function of its input (no globals, no I/O); any
// thread may call it.
#ifndef QUIMBLE_DAEMON_INTERNAL_IPC_COMMAND_H_
#define QUIMBLE_DAEMON_INTERNAL_IPC_COMMAND_H_

#include <string>
#include <string_view>

#include "protocol/facts.h"

namespace vorple::ipc {

struct InboundCommand {
  std::string Cmd;         // "ping", "config", "quit"; anything else is no command
  double Sensitivity = 0;  // jolt threshold in sample units
  std::string Sound;       // sound name; empty keeps the current sound
  bool Paused = false;
  double Volume = protocol::kDefaultVolume;  // 0..1 in use; the player clamps what lies outside
  bool Dynamics = false;                     // whether a hit's gain follows its magnitude
  bool Microphone = false;                   // listen for slaps through the default audio input
};

// Decodes one line (without its LF) into a fresh command. Returns false when
// the line is invalid; *out is then left untouched. On success *out is
// overwritten completely: fields the line does not set are at their zero
// values (Volume at 1.0, full volume), nothing carries over from what *out
// held before.
//
// A line is valid only when it is exactly one JSON value, optionally
// surrounded by JSON whitespace, and that value is an object or null:
//  - Keys match the fields "cmd", "sensitivity", "sound", "paused",
//    "volume", "dynamics", "microphone" without regard to case (ASCII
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
